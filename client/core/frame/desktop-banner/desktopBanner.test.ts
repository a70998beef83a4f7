import { describe, expect, it, vi } from "vitest";
import { bannerAllowed, desktopAppRunning } from "./desktopBanner";

const desktop = "Mozilla/5.0 (X11; Linux x86_64) Chrome/140.0";
const now = Date.UTC(2026, 11, 15);
const day = 86_400_000;

describe("desktop-app banner", () => {
  it.each([
    ["a desktop browser", { inShell: false, userAgent: desktop, dismissedAt: null, now }, true],
    ["inside the shell", { inShell: true, userAgent: desktop, dismissedAt: null, now }, false],
    ["a phone", { inShell: false, userAgent: "Mozilla/5.0 (iPhone) Mobile", dismissedAt: null, now }, false],
    [
      "dismissed 29 days ago",
      { inShell: false, userAgent: desktop, dismissedAt: String(now - 29 * day), now },
      false,
    ],
    [
      "dismissed 31 days ago",
      { inShell: false, userAgent: desktop, dismissedAt: String(now - 31 * day), now },
      true,
    ],
    ["an unreadable dismissal", { inShell: false, userAgent: desktop, dismissedAt: "soon", now }, true],
  ])("%s → %s", (_name, input, expected) => {
    expect(bannerAllowed(input)).toBe(expected);
  });

  it("gives the probe 300 ms", async () => {
    vi.useFakeTimers();
    try {
      const fetcher = vi.fn(
        (_url: unknown, init?: RequestInit) =>
          new Promise<Response>((_resolve, reject) =>
            init?.signal?.addEventListener("abort", () => reject(new DOMException("aborted", "AbortError"))),
          ),
      );
      const running = desktopAppRunning(fetcher);
      await vi.advanceTimersByTimeAsync(299);
      expect(fetcher.mock.calls[0]?.[0]).toBe("http://127.0.0.1:49200/ping");
      await vi.advanceTimersByTimeAsync(1);
      expect(await running).toBe(false);
    } finally {
      vi.useRealTimers();
    }
    expect(await desktopAppRunning(() => Promise.resolve(new Response("ok")))).toBe(true);
  });
});
