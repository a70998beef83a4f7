/** The colour choices of an environment or folder icon, and the checks applied before a colour is drawn. */

export interface IconColor {
  name: string;
  value: string;
}

/** The 18 icon colours, in the order the picker shows them. */
export const ICON_COLORS: readonly IconColor[] = [
  { name: "Orange", value: "#ea580c" },
  { name: "Amber", value: "#d97706" },
  { name: "Yellow", value: "#ca8a04" },
  { name: "Lime", value: "#65a30d" },
  { name: "Green", value: "#16a34a" },
  { name: "Emerald", value: "#059669" },
  { name: "Cyan", value: "#0891b2" },
  { name: "Sky", value: "#0284c7" },
  { name: "Blue", value: "#2563eb" },
  { name: "Indigo", value: "#4f46e5" },
  { name: "Violet", value: "#7c3aed" },
  { name: "Purple", value: "#9333ea" },
  { name: "Fuchsia", value: "#c026d3" },
  { name: "Pink", value: "#db2777" },
  { name: "Rose", value: "#e11d48" },
  { name: "Yellow2", value: "#fde047" },
  { name: "Cyan2", value: "#67e8f9" },
  { name: "Teal", value: "#99f6e4" },
];

/** The colour an emoji choice sets, so that the icon still has a colour behind it. */
export const EMOJI_COLOR = "#6366f1";
/** The colour of a new environment or folder. */
export const DEFAULT_ICON_COLOR = "#3b82f6";

const HEX = /^#(?:[0-9a-f]{3}|[0-9a-f]{6})$/i;

/** True for "#rgb" or "#rrggbb"; anything else never reaches a style property. */
export function isHexColor(value: unknown): value is string {
  return typeof value === "string" && HEX.test(value.trim());
}

/** The colour when it is a hex colour, else the fallback. */
export function safeColor(value: unknown, fallback = DEFAULT_ICON_COLOR): string {
  return isHexColor(value) ? value.trim() : fallback;
}

const graphemes = new Intl.Segmenter(undefined, { granularity: "grapheme" });
const EMOJI_PART = /\p{Extended_Pictographic}|\p{Regional_Indicator}|\u20e3/u;

/**
 * The icon to draw: one emoji (a single grapheme cluster, so ZWJ families, flags, skin tones
 * and keycaps count), else null. Words, several emoji and markup are never drawn as an icon;
 * the server refuses them too, this only keeps older or foreign values out of the icon box.
 */
export function iconEmoji(value: unknown): string | null {
  if (typeof value !== "string") return null;
  const text = value.trim();
  if (text === "" || text.length > 32 || !EMOJI_PART.test(text)) return null;
  return [...graphemes.segment(text)].length === 1 ? text : null;
}
