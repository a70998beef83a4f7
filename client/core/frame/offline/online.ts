import { useSyncExternalStore } from "react";

/**
 * Whether the page's own server was last found unreachable (a request failed without an
 * answer). The browser's online flag stays true when only the server is down, so the
 * offline overlay follows both.
 */
let serverDown = false;
const listeners = new Set<() => void>();

export function setServerUnreachable(down: boolean): void {
  if (serverDown === down) return;
  serverDown = down;
  for (const listener of listeners) listener();
}

const subscribe = (notify: () => void) => {
  window.addEventListener("online", notify);
  window.addEventListener("offline", notify);
  listeners.add(notify);
  return () => {
    window.removeEventListener("online", notify);
    window.removeEventListener("offline", notify);
    listeners.delete(notify);
  };
};

/** True while the platform is online and the server was not last found unreachable. */
export const useOnline = () => useSyncExternalStore(subscribe, () => navigator.onLine && !serverDown);

/**
 * Whether the page's own server answers. "Try again" reloads only then: reloading a page
 * while the network is down would replace the app with the browser's error page.
 */
export async function serverReachable(timeoutMs = 3000): Promise<boolean> {
  const controller = new AbortController();
  const timer = setTimeout(() => controller.abort(), timeoutMs);
  try {
    await fetch(`${location.origin}/index.html`, {
      method: "HEAD",
      cache: "no-store",
      signal: controller.signal,
    });
    return true;
  } catch {
    return false;
  } finally {
    clearTimeout(timer);
  }
}
