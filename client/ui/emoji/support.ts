/**
 * Which emoji the system's fonts draw. An emoji the fonts lack draws as an empty box or as
 * several glyphs; the picker leaves such emoji out.
 */

let probe: CanvasRenderingContext2D | null | undefined;

function context(): CanvasRenderingContext2D | null {
  if (probe !== undefined) return probe;
  try {
    const canvas = document.createElement("canvas");
    canvas.width = 8;
    canvas.height = 8;
    probe = canvas.getContext("2d", { willReadFrequently: true });
  } catch {
    probe = null;
  }
  return probe;
}

const FONT = "8px 'Noto Color Emoji', 'Apple Color Emoji', 'Segoe UI Emoji', 'Twemoji Mozilla', sans-serif";

/**
 * True when `emoji` draws as one colour glyph: a glyph that ignores the fill colour is a colour
 * emoji, while a missing one falls back to a text glyph (or a box) painted in the fill colour.
 */
export function drawsAsEmoji(emoji: string): boolean {
  const ctx = context();
  if (!ctx) return true; // nothing to measure with: trust the system
  ctx.font = FONT;
  ctx.textBaseline = "middle";
  if (ctx.measureText(emoji).width > 14) return false; // several glyphs side by side
  const paint = (colour: string) => {
    ctx.clearRect(0, 0, 8, 8);
    ctx.fillStyle = colour;
    ctx.fillText(emoji, 0, 4);
    return ctx.getImageData(0, 0, 8, 8).data;
  };
  const blue = paint("#0000ff");
  const red = paint("#ff0000");
  let inked = false;
  for (let i = 0; i < blue.length; i += 4) {
    if (blue[i + 3] !== 0) inked = true;
    if (blue[i] !== red[i] || blue[i + 1] !== red[i + 1] || blue[i + 2] !== red[i + 2]) return false;
  }
  return inked;
}

/**
 * The newest emoji version the system draws, tried from the newest down with the first emoji
 * of each version; `fallback` when none can be measured.
 */
export function newestDrawnVersion(entries: { emoji: string; version: number }[], fallback = 15): number {
  const firstOf = new Map<number, string>();
  for (const entry of entries) if (!firstOf.has(entry.version)) firstOf.set(entry.version, entry.emoji);
  const versions = [...firstOf.keys()].sort((a, b) => b - a);
  for (const version of versions) if (drawsAsEmoji(firstOf.get(version) ?? "")) return version;
  return fallback;
}
