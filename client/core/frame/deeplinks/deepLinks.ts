import { toSafeInternalPath } from "@/core/shared/paths";

/**
 * The in-app path of a `kvor://` link (`kvor://app/c/<uuid>/chat?x=1` → `/c/<uuid>/chat?x=1`),
 * through the safe internal path rule; null for anything else. Deep links come from
 * outside the app and are never trusted further than that.
 */
export function deepLinkPath(raw: unknown): string | null {
  if (typeof raw !== "string") return null;
  let url: URL;
  try {
    url = new URL(raw.trim());
  } catch {
    return null;
  }
  if (url.protocol.toLowerCase() !== "kvor:") return null;
  const host = url.host.toLowerCase();
  const path = host === "" || host === "app" ? url.pathname : `/${url.host}${url.pathname}`;
  return toSafeInternalPath(`${path || "/"}${url.search}`);
}

/** The first usable path of a list of deep links (the host's payloads are lists). */
export function firstDeepLinkPath(urls: unknown): string | null {
  const list = Array.isArray(urls) ? (urls as unknown[]) : [urls];
  for (const url of list) {
    const path = deepLinkPath(url);
    if (path) return path;
  }
  return null;
}
