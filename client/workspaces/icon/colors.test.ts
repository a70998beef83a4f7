import { describe, expect, it } from "vitest";
import { COLUMN_EMOJIS } from "../board/BoardColumn";
import { iconEmoji } from "./colors";
import entries from "emojibase-data/en/data.json";
import messages from "emojibase-data/en/messages.json";
import { pickableEmojis, toEmojiData } from "@/ui/emoji/data";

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

  it("draws every emoji the pickers offer, with every skin tone", () => {
    const data = toEmojiData("en", entries, messages);
    const offered = [...pickableEmojis(data), ...COLUMN_EMOJIS];
    expect(offered.length).toBeGreaterThan(3000);
    expect(offered.filter((emoji) => iconEmoji(emoji) !== emoji)).toEqual([]);
  });
});
