import { describe, expect, it } from "vitest";
import { COLUMN_EMOJIS } from "../board/BoardColumn";
import { iconEmoji } from "./colors";
import { EMOJIS } from "./emojis";

describe("iconEmoji", () => {
  it.each([
    ["🚀", "🚀"],
    [" 💼 ", "💼"],
    ["❤️", "❤️"],
    ["🇧🇷", "🇧🇷"],
    ["👍🏽", "👍🏽"],
    ["👨‍👩‍👧‍👦", "👨‍👩‍👧‍👦"],
    ["#️⃣", "#️⃣"],
  ])("draws one emoji %s", (value, shown) => {
    expect(iconEmoji(value)).toBe(shown);
  });

  it.each([
    ["W64WWWWWWWWWWWWW"],
    ["__proto__"],
    ["a"],
    ["🚀✨"],
    ["🚀 a"],
    ["<b>"],
    [""],
    ["  "],
    [null],
    [42],
  ])("draws nothing for %s", (value) => {
    expect(iconEmoji(value)).toBeNull();
  });

  it("draws every emoji the pickers offer", () => {
    const offered = [...EMOJIS.map((entry) => entry.emoji), ...COLUMN_EMOJIS];
    expect(offered.filter((emoji) => iconEmoji(emoji) !== emoji)).toEqual([]);
  });
});
