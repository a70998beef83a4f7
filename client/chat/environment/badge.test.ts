import { describe, expect, it } from "vitest";
import { environmentBadge } from "./badge";

describe("environmentBadge", () => {
  it.each([
    ["🚀", "#ff0000", "🚀"],
    ["👩🏽‍💻", null, "👩🏽‍💻"],
    ["https://cdn.example/x.png", "#00ff00", null],
    ["/storage/photo.png", "#00ff00", null],
    ["abc", "#00ff00", null],
    ["", "#00ff00", null],
    [null, null, null],
    ["<img src=x onerror=alert(1)>", "#123456", null],
  ])("picture %j → emoji %j", (photo, color, emoji) => {
    expect(environmentBadge(photo, color)).toEqual({ emoji, color });
  });
});
