import { host, invokeHost } from "@/core/app/host";
import { firstDeepLinkPath } from "./deepLinks";

let read: Promise<string | null> | null = null;
let pending: string | null = null;

/**
 * The in-app path of the `kvor://` link the desktop shell was started with, asked once per
 * page life; null in a browser, without a link, or when the shell cannot say. Until it is
 * taken, the path stays pending.
 */
export function readStartupDeepLink(): Promise<string | null> {
  read ??=
    host() === null
      ? Promise.resolve(null)
      : invokeHost<string[] | null>("plugin:deep-link|get_current").then(
          (urls) => (pending = firstDeepLinkPath(urls ?? [])),
          (error: unknown) => {
            console.warn("[deep-link] start-up links unavailable", error);
            return null;
          },
        );
  return read;
}

/** The start-up link's path when nobody has used it yet; taking it consumes it. */
export function takeStartupDeepLink(): string | null {
  const path = pending;
  pending = null;
  return path;
}

/** Start-screen paths: a signed-in window there leaves the start-up link to the start screen. */
export const isStartScreenPath = (pathname: string) => pathname === "/" || pathname === "/c";

/** Forgets what was read (tests only). */
export function resetStartupDeepLinkForTests(): void {
  read = null;
  pending = null;
}
