import { describe, expect, it } from "vitest";
import {
  audioBars,
  audioExtension,
  audioParts,
  meterLevel,
  nextSpeed,
  playerClock,
  recordingClock,
  startErrorCode,
} from "./audio";

describe("audioBars", () => {
  it("is fixed per address, within 20..99 %, the first bar at most 20 %", () => {
    for (const src of ["", "/api/chats/files/abc", "blob:http://x/1"]) {
      const bars = audioBars(src, 36);
      expect(bars).toHaveLength(36);
      expect(bars).toEqual(audioBars(src, 36));
      expect(bars[0]).toBe(20);
      for (const bar of bars) {
        expect(bar).toBeGreaterThanOrEqual(20);
        expect(bar).toBeLessThan(100);
      }
    }
    expect(audioBars("", 8)).toEqual(audioBars("default", 8));
    expect(audioBars("/a", 36)).not.toEqual(audioBars("/b", 36));
  });

  it("follows the sine rule for a known seed", () => {
    // "A" has code 65: the second bar comes from sin(66).
    const x = Math.sin(66) * 10000;
    expect(audioBars("A", 2)[1]).toBe(20 + Math.floor((x - Math.floor(x)) * 80));
  });
});

describe("clocks and speeds", () => {
  it.each([
    [0, "0:00", "00:00"],
    [Number.NaN, "0:00", "00:00"],
    [Number.POSITIVE_INFINITY, "0:00", "00:00"],
    [5.9, "0:05", "00:05"],
    [65, "1:05", "01:05"],
    [600, "10:00", "10:00"],
  ])("%s s → %s / %s", (seconds, player, recording) => {
    expect(playerClock(seconds)).toBe(player);
    if (Number.isFinite(seconds)) expect(recordingClock(seconds)).toBe(recording);
  });

  it("cycles 1x → 1.5x → 2x → 1x", () => {
    expect([1, 1.5, 2, 3].map(nextSpeed)).toEqual([1.5, 2, 1, 1]);
  });
});

describe("recorder rules", () => {
  it.each([
    ["NotAllowedError", "permission_denied"],
    ["SecurityError", "permission_denied"],
    ["NotFoundError", "no_device"],
    ["OverconstrainedError", "no_device"],
    ["NotReadableError", "device_busy"],
    ["AbortError", "device_busy"],
    ["TypeError", "generic"],
  ])("%s → %s", (name, code) => {
    expect(startErrorCode(new DOMException("x", name))).toBe(code);
  });
  it("maps a thrown non-error to generic", () => {
    expect(startErrorCode("boom")).toBe("generic");
    expect(startErrorCode(null)).toBe("generic");
  });

  it.each([
    [[], 0.1],
    [[0, 0, 0], 0.1],
    [[255, 255], 1],
    [[51, 51], 0.1 + 0.6],
  ])("level of %j is %s", (bins, level) => {
    expect(meterLevel(bins)).toBeCloseTo(level, 6);
  });

  it.each([
    ["audio/webm;codecs=opus", "webm"],
    ["audio/mp4", "mp4"],
    ["audio/x-m4a", "mp4"],
    ["audio/ogg", "ogg"],
    ["audio/mpeg", "mp3"],
    ["audio/wav", "wav"],
    ["", "webm"],
  ])("%s → .%s", (type, ext) => {
    expect(audioExtension(type)).toBe(ext);
  });

  it("sends the first recording as the audio and the others as attachments", () => {
    const take = (type: string, duration: number) => ({
      blob: new Blob(["x"], { type }),
      url: "blob:x",
      duration,
    });
    const parts = audioParts([take("audio/webm", 0), take("audio/ogg", 3), take("", 4)]);
    expect(parts.audio?.name).toBe("audio.webm");
    expect(parts.duration).toBe(1);
    expect(parts.extra.map((file) => [file.name, file.type])).toEqual([
      ["audio-2.ogg", "audio/ogg"],
      ["audio-3.webm", "audio/webm"],
    ]);
    expect(audioParts([])).toEqual({ audio: null, duration: 0, extra: [] });
  });
});
