import { describe, expect, it, vi } from "vitest";
import { navigateWhenReady } from "./queries";

describe("navigate when ready", () => {
  it.each([
    ["served at once", [true], 1, 0],
    ["served on the third try", [false, false, true], 3, 2],
    ["never served: five tries, then it goes anyway", [false, false, false, false, false, false], 5, 4],
  ])("%s", async (_name, answers, tries, waits) => {
    const find = vi.fn(() => Promise.resolve((answers.shift() ?? false) ? { uuid: "u" } : null));
    const wait = vi.fn((ms: number) => {
      expect(ms).toBe(700);
      return Promise.resolve();
    });
    const go = vi.fn();
    await navigateWhenReady("u-1", go, { find, wait });
    expect(find).toHaveBeenCalledTimes(tries);
    expect(wait).toHaveBeenCalledTimes(waits);
    expect(go).toHaveBeenCalledWith("/c/u-1");
  });
});
