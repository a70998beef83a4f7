import { isValid, parseISO } from "date-fns";

/** "yyyy-MM-dd HH:mm[:ss[.ffffff]]" or the same with a "T", without a zone. */
const ZONELESS_DATE_TIME = /^(\d{4})-(\d{2})-(\d{2})[ T](\d{2}):(\d{2})(?::(\d{2})(?:\.(\d{1,9}))?)?$/;

/**
 * Parses a date as the server sends it. The server keeps its clock in UTC: a date and
 * time without a zone ("2026-01-05 10:00:00", "2026-01-05T10:00") is UTC, ISO 8601 with
 * a zone ("2026-01-05T10:00:00Z", "...+03:00") keeps its zone, and a bare day
 * ("2026-01-05") is that calendar day at local midnight. WebKit's `new Date()` refuses
 * the space-separated form and `Date.parse` reads it as local time, so every server date
 * goes through here. Returns null for anything unreadable.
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
  const zoneless = ZONELESS_DATE_TIME.exec(text);
  if (zoneless) {
    const [y, mo, d, h, mi] = zoneless.slice(1, 6).map(Number) as [number, number, number, number, number];
    const s = Number(zoneless[6] ?? "0");
    const ms = Math.floor(Number(`0.${zoneless[7] ?? "0"}`) * 1000);
    if (mo < 1 || mo > 12 || d < 1 || d > 31 || h > 23 || mi > 59 || s > 59) return null;
    const date = new Date(Date.UTC(y, mo - 1, d, h, mi, s, ms));
    // 2026-02-31 rolls over; the server never writes one, so it is unreadable.
    return date.getUTCDate() === d ? date : null;
  }
  // a bare day is read by parseISO as local midnight, a zoned time in its zone
  const iso = parseISO(text);
  return isValid(iso) ? iso : null;
}

/** Milliseconds since the epoch of a server date, or null. */
export const serverTime = (value: unknown): number | null => parseServerDate(value)?.getTime() ?? null;
