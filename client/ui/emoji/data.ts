/**
 * The emoji picker's data: Emojibase's dataset for the interface language, shaped as the
 * picker reads it. The dataset ships inside the client (its own chunk per language), so the
 * picker works offline and under a page policy that allows the page's own origin only.
 */
import type { EmojiData } from "frimousse";

type EmojiDataEmoji = EmojiData["emojis"][number];

/** One entry of an Emojibase `data.json`, as far as the picker reads it. */
export interface EmojibaseEntry {
  emoji: string;
  label: string;
  group?: number;
  subgroup?: number;
  version: number;
  tags?: string[];
  skins?: { emoji: string; tone?: number | number[] }[];
}

/** An Emojibase `messages.json`, as far as the picker reads it. */
export interface EmojibaseMessages {
  groups: { key: string; message: string; order: number }[];
  subgroups: { key: string; message: string; order: number }[];
  skinTones: { key: string; message: string }[];
}

const TONES = ["light", "medium-light", "medium", "medium-dark", "dark"] as const;
type Tone = (typeof TONES)[number];

const capitalized = (text: string) => text.charAt(0).toLocaleUpperCase() + text.slice(1);

/**
 * The picker's data from an Emojibase dataset: the "component" group (bare skin-tone and hair
 * swatches) left out, emoji newer than `maxVersion` left out (they would draw as empty boxes),
 * and country flags only where the system draws them.
 */
export function toEmojiData(
  locale: string,
  entries: EmojibaseEntry[],
  messages: EmojibaseMessages,
  { maxVersion = Infinity, countryFlags = true }: { maxVersion?: number; countryFlags?: boolean } = {},
): EmojiData {
  const hidden = new Set(messages.groups.filter((group) => group.key === "component").map((g) => g.order));
  const flagGroups = new Set(
    messages.subgroups
      .filter((subgroup) => subgroup.key === "country-flag" || subgroup.key === "subdivision-flag")
      .map((subgroup) => subgroup.order),
  );
  const emojis: EmojiDataEmoji[] = [];
  for (const entry of entries) {
    if (entry.group === undefined || hidden.has(entry.group) || entry.version > maxVersion) continue;
    const flag = entry.subgroup !== undefined && flagGroups.has(entry.subgroup);
    if (flag && !countryFlags) continue;
    const skins: Partial<Record<Tone, string>> = {};
    for (const skin of entry.skins ?? []) {
      // single-tone variations only; two-person emoji with two tones stay on their default
      if (typeof skin.tone === "number" && TONES[skin.tone - 1])
        skins[TONES[skin.tone - 1] as Tone] = skin.emoji;
    }
    emojis.push({
      emoji: entry.emoji,
      category: entry.group,
      label: capitalized(entry.label),
      version: entry.version,
      tags: entry.tags ?? [],
      ...(flag ? { countryFlag: true as const } : {}),
      ...(Object.keys(skins).length === TONES.length ? { skins: skins as Record<Tone, string> } : {}),
    });
  }
  const skinTones = Object.fromEntries(
    TONES.map((tone) => [tone, capitalized(messages.skinTones.find((s) => s.key === tone)?.message ?? tone)]),
  ) as Record<Tone, string>;
  return {
    locale,
    emojis,
    categories: messages.groups
      .filter((group) => !hidden.has(group.order))
      .map((group) => ({ index: group.order, label: capitalized(group.message) })),
    skinTones,
  };
}

/** Every emoji the picker can hand out from a dataset: each emoji and each of its skin tones. */
export function pickableEmojis(data: EmojiData): string[] {
  return data.emojis.flatMap((entry) => [entry.emoji, ...Object.values(entry.skins ?? {})]);
}

/** The most recently picked emoji first, without repeats, at most `limit`. */
export function rememberRecent(recent: readonly string[], picked: string, limit = 24): string[] {
  return [picked, ...recent.filter((emoji) => emoji !== picked)].slice(0, limit);
}

/** A stored recent list read back: strings only, at most `limit`. */
export function readRecent(stored: unknown, limit = 24): string[] {
  if (!Array.isArray(stored)) return [];
  return stored
    .filter((value): value is string => typeof value === "string" && value.length <= 32)
    .slice(0, limit);
}
