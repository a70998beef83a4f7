/** True when the page runs inside the desktop shell (its command bridge is present). */
export function isDesktop(): boolean {
  return (
    typeof window !== "undefined" &&
    "__KVOR_HOST__" in window &&
    Boolean((window as { __KVOR_HOST__?: unknown }).__KVOR_HOST__)
  );
}

/** "desktop" inside the shell, "web" in a browser. */
export const platformName = (): "desktop" | "web" => (isDesktop() ? "desktop" : "web");
