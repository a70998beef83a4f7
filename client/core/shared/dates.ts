import { isValid, parse, parseISO } from "date-fns";

const SERVER_FORMATS = ["yyyy-MM-dd HH:mm:ss", "yyyy-MM-dd HH:mm", "yyyy-MM-dd"];

/**
 * Parses a date as the server sends it: ISO 8601 ("2026-01-05T10:00:00Z",
 * "2026-01-05T10:00:00.000000Z"), "yyyy-MM-dd HH:mm:ss" (local time) or "yyyy-MM-dd".
 * WebKit's `new Date()` refuses the space-separated form, so every server date goes
 * through here. Returns null for anything unreadable.
 */
export function parseServerDate(value: unknown): Date | null {
  if (value instanceof Date) return isValid(value) ? value : null;
  if (typeof value === "number") {
    const date = new Date(value);
    return isValid(date) ? date : null;
  }
  if (typeof value !== "string") return null;
  const text = value.trim();
  if (text === "") return null;
  for (const format of SERVER_FORMATS) {
    if (text.length !== format.length) continue;
    const date = parse(text, format, new Date(0));
    if (isValid(date)) return date;
  }
  const iso = parseISO(text);
  return isValid(iso) ? iso : null;
}
