import { useEffect, useMemo } from "react";
import { useLocation } from "react-router";
import { host, invokeHost } from "@/core/app/host";
import { startThemeStore } from "./store";
import { isForceLightPath } from "./theme";
import { createTitlebarSync } from "./titlebar";

/** Reads the resolved `--titlebar-color` through a probe, so any CSS colour form comes back as rgb(). */
function readTitlebarColor(): string {
  const probe = document.createElement("span");
  probe.style.color = "var(--titlebar-color)";
  probe.style.display = "none";
  document.body.appendChild(probe);
  const color = getComputedStyle(probe).color;
  probe.remove();
  return color;
}

/**
 * The theme's page-wide side, on every route: applies the stored theme, the `force-light`
 * class on the public pages, and inside the desktop shell the title bar's colour whenever
 * the root's classes change (once per animation frame).
 */
export function ThemeSync() {
  const { pathname } = useLocation();

  useEffect(() => startThemeStore(), []);

  useEffect(() => {
    document.documentElement.classList.toggle("force-light", isForceLightPath(pathname));
  }, [pathname]);

  const schedule = useMemo(
    () =>
      createTitlebarSync({
        requestFrame: (callback) => requestAnimationFrame(callback),
        read: () => ({ color: readTitlebarColor(), classes: document.documentElement.classList }),
        send: (color) => {
          invokeHost("set_titlebar_color", { ...color }).catch((error: unknown) =>
            console.warn("[theme] set_titlebar_color failed", error),
          );
        },
      }),
    [],
  );
  useEffect(() => {
    if (host() === null) return;
    schedule();
    const observer = new MutationObserver(schedule);
    observer.observe(document.documentElement, { attributes: true, attributeFilter: ["class"] });
    return () => observer.disconnect();
  }, [schedule]);

  return null;
}
