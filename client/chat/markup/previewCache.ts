/**
 * Link previews, fetched once per address for the page's lifetime: concurrent readers of one
 * address share one request, and a failed request is remembered as "no preview" so that a
 * dead link is not asked for again on every render.
 */
import { chatApi } from "../api/chatApi";
import type { LinkPreview } from "../model/records";

const MAX_ENTRIES = 500;
const entries = new Map<string, Promise<LinkPreview | null>>();

export function loadPreview(url: string): Promise<LinkPreview | null> {
  const known = entries.get(url);
  if (known) return known;
  if (entries.size >= MAX_ENTRIES) {
    const oldest = entries.keys().next().value;
    if (oldest !== undefined) entries.delete(oldest);
  }
  const request = chatApi.linkPreview(url).catch(() => null);
  entries.set(url, request);
  return request;
}
