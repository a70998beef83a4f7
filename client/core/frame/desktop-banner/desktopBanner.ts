export const DISMISSED_KEY = "kvor:desktop-banner-dismissed";
export const DISMISS_DAYS = 30;
export const PROBE_URL = "http://127.0.0.1:49200/ping";
export const PROBE_TIMEOUT_MS = 300;
export const DOWNLOAD_URL = "https://kvor.app/download";

const DAY_MS = 86_400_000;

/** Whether the banner may be considered: a desktop browser, not dismissed in the last 30 days. */
export function bannerAllowed(input: {
  inShell: boolean;
  userAgent: string;
  dismissedAt: string | null;
  now: number;
}): boolean {
  if (input.inShell) return false;
  if (/Mobi|Android|iPhone|iPad|iPod|Tablet/i.test(input.userAgent)) return false;
  const dismissed = input.dismissedAt === null ? NaN : Number(input.dismissedAt);
  return !(Number.isFinite(dismissed) && input.now - dismissed < DISMISS_DAYS * DAY_MS);
}

/** True when the desktop app answers on its loopback port within the time-out. */
export async function desktopAppRunning(fetcher: typeof fetch = fetch): Promise<boolean> {
  const controller = new AbortController();
  const timer = setTimeout(() => controller.abort(), PROBE_TIMEOUT_MS);
  try {
    await fetcher(PROBE_URL, { mode: "no-cors", cache: "no-store", signal: controller.signal });
    return true;
  } catch {
    return false;
  } finally {
    clearTimeout(timer);
  }
}
