/**
 * The one allow-list every link shown in chat content passes: http, https and mailto only,
 * parsed by the URL parser (so tabs, line breaks and odd spellings of a scheme are judged as
 * the browser would judge them). Anything else is shown as text, never as a link.
 */
const ALLOWED = new Set(["http:", "https:", "mailto:"]);

// Controls and invisible characters that could make a link's text differ from its target.
// eslint-disable-next-line no-control-regex -- the point is to find control characters
const INVISIBLE = /[\u0000-\u001f\u007f-\u009f\u200b-\u200f\u202a-\u202e\u2060-\u2064\u2066-\u2069\ufeff]/;

export function safeHref(raw: string): string | null {
  const text = raw.trim();
  if (text === "" || text.length > 2048 || INVISIBLE.test(text)) return null;
  let url: URL;
  try {
    url = new URL(text);
  } catch {
    return null;
  }
  if (!ALLOWED.has(url.protocol)) return null;
  if (url.protocol !== "mailto:" && url.hostname === "") return null;
  if (url.username || url.password) return null;
  return url.href;
}

/** A bare domain or a typed address: https:// is put in front unless a scheme is there. */
export function withScheme(address: string): string {
  return /^(https?:\/\/|mailto:)/i.test(address) ? address : `https://${address}`;
}
