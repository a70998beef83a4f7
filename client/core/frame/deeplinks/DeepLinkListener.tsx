import { useEffect, useRef } from "react";
import { useNavigate } from "react-router";
import { host, invokeHost, listenHost } from "@/core/app/host";
import { useAuth } from "@/core/auth/AuthProvider";
import { firstDeepLinkPath } from "./deepLinks";
import { isStartScreenPath, readStartupDeepLink, takeStartupDeepLink } from "./startupLink";

async function showMainWindow(): Promise<void> {
  for (const step of ["unminimize", "show", "set_focus"]) {
    try {
      await invokeHost(`plugin:window|${step}`, { label: "main" });
    } catch {
      // each step on its own: a refused one does not stop the others
    }
  }
}

/**
 * Inside the desktop shell: the `kvor://` link the app was started with (read once per
 * page life) and every link handed over while it runs navigate the page; the window is
 * brought forward for the latter. A signed-in window on the start screen leaves the
 * start-up link to the start screen, which opens it once the enterprise is chosen.
 */
export function DeepLinkListener() {
  const navigate = useNavigate();
  const { isAuthenticated } = useAuth();
  const signedIn = useRef(isAuthenticated);
  useEffect(() => {
    signedIn.current = isAuthenticated;
  }, [isAuthenticated]);
  useEffect(() => {
    if (host() === null) return;
    let active = true;
    void readStartupDeepLink().then(() => {
      if (!active || (signedIn.current && isStartScreenPath(window.location.pathname))) return;
      const path = takeStartupDeepLink();
      if (path) void navigate(path, { replace: true });
    });
    const stop = listenHost("deep-link://new-url", (urls) => {
      const path = firstDeepLinkPath(urls);
      if (!path) return;
      void showMainWindow();
      void navigate(path);
    });
    return () => {
      active = false;
      stop();
    };
  }, [navigate]);
  return null;
}
