/** Next-page computation for the API's three page shapes. */
const isRecord = (value: unknown): value is Record<string, unknown> =>
  value !== null && typeof value === "object" && !Array.isArray(value);
const num = (value: unknown): number | null => {
  const n = typeof value === "string" && value.trim() !== "" ? Number(value) : value;
  return typeof n === "number" && Number.isFinite(n) ? n : null;
};

/** Numbered pages: `current_page` + 1 while below `last_page`; the numbers may sit at the top, in `data` or in `meta`. */
export function nextNumberedPage(page: unknown): number | undefined {
  if (!isRecord(page)) return undefined;
  for (const holder of [page, page.data, page.meta]) {
    if (!isRecord(holder)) continue;
    const current = num(holder.current_page);
    const last = num(holder.last_page);
    if (current !== null && last !== null) return current < last ? current + 1 : undefined;
  }
  return undefined;
}

/** More-flag pages: pages loaded + 1 while `has_more`. */
export function nextMoreFlagPage(page: unknown, loadedPages: number): number | undefined {
  return isRecord(page) && page.has_more === true ? loadedPages + 1 : undefined;
}

/** Cursor pages: `data.next_cursor` while `data.has_more`. */
export function nextCursor(page: unknown): string | undefined {
  if (!isRecord(page) || !isRecord(page.data)) return undefined;
  const cursor = page.data.next_cursor;
  if (page.data.has_more !== true) return undefined;
  if (typeof cursor === "string" && cursor !== "") return cursor;
  if (typeof cursor === "number") return String(cursor);
  return undefined;
}
