import { useEffect } from "react";
import { useNavigate } from "react-router";
import { host, invokeHost, listenHost } from "../../app/host";
import { firstDeepLinkPath } from "./deepLinks";

let startUrlsRead = false;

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
 * page life), and every link handed over while it runs, navigate the page; the window is
 * brought forward for the latter.
 */
export function DeepLinkListener() {
  const navigate = useNavigate();
  useEffect(() => {
    if (host() === null) return;
    let active = true;
    if (!startUrlsRead) {
      startUrlsRead = true;
      invokeHost<string[] | null>("plugin:deep-link|get_current")
        .then((urls) => {
          const path = firstDeepLinkPath(urls ?? []);
          if (active && path) void navigate(path, { replace: true });
        })
        .catch((error: unknown) => console.warn("[deep-link] start-up links unavailable", error));
    }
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
