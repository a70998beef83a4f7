/** Fetching every page of the enterprise task search, one after another, up to a cap. */
import { isRec, type Rec } from "@/core/query/cards";

/** Pages fetched for one search text at most; the palette says when more were left. */
export const TASK_SEARCH_PAGE_CAP = 5;

/** What the "allCards" key holds: the server's page answers in order, as an infinite query keeps them. */
export interface AllCardsData {
  pages: unknown[];
  pageParams: number[];
}

/** The tasks of one page answer (`card.data`) and whether the server has a next page. */
export function pageOf(answer: unknown): { items: Rec[]; hasNext: boolean } {
  const envelope = isRec(answer) && isRec(answer.card) ? answer.card : answer;
  if (Array.isArray(envelope)) return { items: envelope.filter(isRec), hasNext: false };
  if (!isRec(envelope)) return { items: [], hasNext: false };
  const items = Array.isArray(envelope.data) ? envelope.data.filter(isRec) : [];
  const next = envelope.next_page_url;
  return { items, hasNext: typeof next === "string" && next !== "" };
}

/** The tasks of every page held, in order. */
export const itemsOf = (data: AllCardsData | undefined): Rec[] =>
  (data?.pages ?? []).flatMap((answer) => pageOf(answer).items);

/** True when the last page held still announces a next one (the cap stopped the fetch). */
export function hasMorePages(data: AllCardsData | undefined): boolean {
  const last = data?.pages[data.pages.length - 1];
  return last !== undefined && pageOf(last).hasNext;
}

/**
 * Page 1, then each next page while the server announces one, never more than `cap` pages
 * and never two at once. An aborted signal stops the loop: the fetch rejects with the
 * signal's reason and no further page is asked for.
 */
export async function fetchEveryPage(
  fetchPage: (page: number, signal: AbortSignal | undefined) => Promise<unknown>,
  options: { cap?: number; signal?: AbortSignal } = {},
): Promise<AllCardsData> {
  const cap = Math.max(1, options.cap ?? TASK_SEARCH_PAGE_CAP);
  const data: AllCardsData = { pages: [], pageParams: [] };
  for (let page = 1; page <= cap; page++) {
    options.signal?.throwIfAborted();
    const answer = await fetchPage(page, options.signal);
    options.signal?.throwIfAborted();
    data.pages.push(answer);
    data.pageParams.push(page);
    if (!pageOf(answer).hasNext) break;
  }
  return data;
}
