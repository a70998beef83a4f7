/**
 * The web addresses of a text that get preview cards: `http(s)://` followed by anything but
 * white space, angle brackets and double quotes, with trailing `)`, `.`, `,`, `;`, `!` and `?`
 * removed, duplicates dropped, and only addresses the link allow-list accepts.
 */
import { safeHref } from "./links";

const FOUND = /https?:\/\/[^\s<>"]+/gi;
const TRAILING = /[).,;!?]+$/;

/** At most `limit` addresses, in the order they appear. */
export function previewUrls(text: string, limit = 3): string[] {
  const out: string[] = [];
  for (const match of text.matchAll(FOUND)) {
    const address = match[0].replace(TRAILING, "");
    if (safeHref(address) === null || out.includes(address)) continue;
    out.push(address);
    if (out.length >= limit) break;
  }
  return out;
}

/** The name shown for a page without a site name: its host without a leading "www.". */
export function siteLabel(address: string): string {
  try {
    return new URL(address).hostname.replace(/^www\./, "");
  } catch {
    return address;
  }
}

/** A preview image at least 1.3 times as wide as high is stacked above the text. */
export const stacksImage = (width: number, height: number) => height > 0 && width / height >= 1.3;
