import { useEffect } from "react";
import { useNavigate } from "react-router";
import { host } from "@/core/app/host";
import { settings } from "@/core/settings/settings";
import { openExternal, openInSystem } from "./open";
import { decideLinkClick, decideWindowOpen, type LinkAction, type LinkEnvironment } from "./intercept";

function environment(): LinkEnvironment {
  return { inShell: host() !== null, webAppOrigin: settings.webAppOrigin, ownOrigin: location.origin };
}

/**
 * Takes over link clicks on the whole document (capture phase): internal links navigate
 * inside the page; inside the shell, mail and phone links and external links go to the
 * system (a native application first when one is known). Inside the shell it also replaces
 * window.open so that only web, mail and phone addresses open, never other schemes.
 */
export function LinkInterceptor() {
  const navigate = useNavigate();
  useEffect(() => {
    const perform = (action: LinkAction) => {
      if (action.kind === "internal") void navigate(action.path);
      else if (action.kind === "system") void openInSystem(action.url);
      else if (action.kind === "external") void openExternal(action.url, action.native);
    };
    const onClick = (event: MouseEvent) => {
      const action = decideLinkClick(event, environment());
      if (action.kind === "ignore") return;
      event.preventDefault();
      perform(action);
    };
    document.addEventListener("click", onClick, true);

    let restoreOpen: (() => void) | null = null;
    if (host() !== null) {
      const original = window.open.bind(window);
      window.open = (target?: string | URL) => {
        const action = decideWindowOpen(String(target ?? ""), environment(), location.href);
        if (action.kind === "ignore") console.warn("[links] window.open refused for a non-web address");
        else perform(action);
        return null;
      };
      restoreOpen = () => {
        window.open = original;
      };
    }
    return () => {
      document.removeEventListener("click", onClick, true);
      restoreOpen?.();
    };
  }, [navigate]);
  return null;
}
