/**
 * The cached cards of a column, in one shape, and the changes made to every cached copy of
 * a column at once.
 *
 * A board entry (`environment-board`) holds each column's first page under `cards`
 * (`{data, total, current_page, last_page}`); the column's later pages under the same listing
 * are one infinite entry (`pipeline-cards-by-column`, `{pages, pageParams}`) whose key carries
 * the same search, order, filters and dates as the board's. Totals never go below 0; an
 * entry with nothing to change keeps its identity.
 */
import type { InfiniteData, QueryClient, QueryKey } from "@tanstack/react-query";
import { itemMatches, makeTarget, type CardTarget } from "@/core/query/cards";
import { boardArgsOfKey, workspaceKeys } from "../api/keys";
import type { BoardColumn, Placement } from "./records";

/** A column as the board holds it: its first page of cards always under `cards`. */
export type BoardColumnData = BoardColumn;

export interface BoardData {
  pipelines: BoardColumnData[];
  /** The environment's event sequence the answer was read at, when the server gives it. */
  event_seq?: number | null;
}

export interface ColumnPage {
  pipelineId: number;
  cards: Placement[];
  total: number;
  /** The page's number; for a page read by cursor, its place in the order of loading (2, 3, …). */
  current_page: number;
  last_page: number;
  next_cursor: string | null;
  has_more: boolean;
  /** Read with a cursor: the column pages by cursor from then on. */
  by_cursor?: boolean;
  event_seq?: number | null;
}

export interface ColumnPageParam {
  page: number;
  cursor: string | null;
}

export type ColumnPages = InfiniteData<ColumnPage, ColumnPageParam>;

/** Where an item goes in a column: right after a card, else right before one, else at an index. */
export interface Anchor {
  after?: number | string | null;
  before?: number | string | null;
  index?: number | null;
}

const text = (value: unknown) =>
  typeof value === "number" || typeof value === "string" ? String(value) : null;
const same = (a: unknown, b: unknown) => text(a) !== null && text(a) === text(b);

export const boardColumns = (data: BoardData | undefined): BoardColumnData[] => data?.pipelines ?? [];

export const columnCards = (column: BoardColumnData | undefined): Placement[] => column?.cards.data ?? [];

export function columnTotal(column: BoardColumnData): number {
  if (typeof column.cards.total === "number") return column.cards.total;
  if (typeof column.total_cards === "number") return column.total_cards;
  return column.cards.data.length;
}

export const targetOfItem = (item: Placement): CardTarget => makeTarget(item.card_id, item.card.uuid);

/** The index an anchor names in a list (the list without the item being placed). */
export function anchorIndex(list: Placement[], anchor: Anchor | number | null | undefined): number {
  if (typeof anchor === "number") return anchor >= 0 ? Math.min(anchor, list.length) : list.length;
  if (!anchor) return list.length;
  if (anchor.after !== null && anchor.after !== undefined) {
    const at = list.findIndex((item) => same(item.card_id, anchor.after));
    if (at >= 0) return at + 1;
  }
  if (anchor.before !== null && anchor.before !== undefined) {
    const at = list.findIndex((item) => same(item.card_id, anchor.before));
    if (at >= 0) return at;
  }
  const index = anchor.index;
  return typeof index === "number" && index >= 0 ? Math.min(index, list.length) : list.length;
}

function shiftTotal(column: BoardColumnData, delta: number): BoardColumnData {
  const clamp = (value: number) => Math.max(0, value + delta);
  if (typeof column.cards.total === "number")
    return { ...column, cards: { ...column.cards, total: clamp(column.cards.total) } };
  if (typeof column.total_cards === "number") return { ...column, total_cards: clamp(column.total_cards) };
  return column;
}

interface Entry<T> {
  key: QueryKey;
  data: T;
}

function entries<T>(client: QueryClient, key: QueryKey): Entry<T>[] {
  return client
    .getQueryCache()
    .findAll({ queryKey: key })
    .filter((query) => query.state.data !== undefined)
    .map((query) => ({ key: query.queryKey, data: query.state.data as T }));
}

const boardEntries = (client: QueryClient, environmentId: unknown) =>
  entries<BoardData>(client, ["environment-board", String(environmentId)]).filter((entry) =>
    Array.isArray(entry.data.pipelines),
  );

const pageEntries = (client: QueryClient, environmentId: unknown, columnId?: unknown) =>
  entries<ColumnPages>(
    client,
    columnId === undefined
      ? ["pipeline-cards-by-column", String(environmentId)]
      : ["pipeline-cards-by-column", String(environmentId), text(columnId) ?? ""],
  ).filter((entry) => Array.isArray(entry.data.pages));

/** The later pages of a column under the listing of a board key. */
function pagesFor(client: QueryClient, boardKey: QueryKey, columnId: unknown): Entry<ColumnPages> | null {
  const key = workspaceKeys.columnPages(boardArgsOfKey(boardKey), String(columnId));
  const data = client.getQueryData<ColumnPages>(key);
  return data && Array.isArray(data.pages) ? { key, data } : null;
}

type ColumnEdit = (cards: Placement[]) => { cards: Placement[]; delta: number } | null;

function editBoardColumn(client: QueryClient, entry: Entry<BoardData>, columnId: unknown, edit: ColumnEdit) {
  const state = { changed: false };
  const pipelines = entry.data.pipelines.map((column) => {
    if (!same(column.id, columnId)) return column;
    const result = edit(column.cards.data);
    if (!result) return column;
    state.changed = true;
    const next = { ...column, cards: { ...column.cards, data: result.cards } };
    return result.delta === 0 ? next : shiftTotal(next, result.delta);
  });
  if (state.changed) client.setQueryData<BoardData>(entry.key, { ...entry.data, pipelines });
}

/** Edits the pages of an infinite entry; `delta` moves every page's total. */
function editPages(
  client: QueryClient,
  entry: Entry<ColumnPages>,
  edit: (cards: Placement[], index: number) => Placement[],
  delta: number,
) {
  const state = { changed: false };
  const pages = entry.data.pages.map((page, index) => {
    const cards = edit(page.cards, index);
    if (cards === page.cards && delta === 0) return page;
    state.changed = true;
    return { ...page, cards, total: Math.max(0, page.total + delta) };
  });
  if (state.changed) client.setQueryData<ColumnPages>(entry.key, { ...entry.data, pages });
}

const without = (cards: Placement[], target: CardTarget) => {
  const next = cards.filter((item) => !itemMatches(item, target));
  return next.length === cards.length ? cards : next;
};

/** Removes the card from the column everywhere (total minus one where it was found). */
export function removeFromColumn(
  client: QueryClient,
  environmentId: unknown,
  columnId: unknown,
  target: CardTarget,
) {
  for (const board of boardEntries(client, environmentId)) {
    editBoardColumn(client, board, columnId, (cards) => {
      const next = without(cards, target);
      return next === cards ? null : { cards: next, delta: -1 };
    });
  }
  for (const entry of pageEntries(client, environmentId, columnId)) {
    if (!entry.data.pages.some((page) => page.cards.some((item) => itemMatches(item, target)))) continue;
    editPages(client, entry, (cards) => without(cards, target), -1);
  }
}

/**
 * Inserts the item into the column's whole loaded list (first page, then later pages) at an
 * index or beside a neighbour (the end when neither is found), unless the column already
 * holds it; total plus one. The page whose end reaches the place (or the last) grows by one.
 */
export function insertIntoColumn(
  client: QueryClient,
  environmentId: unknown,
  columnId: unknown,
  item: Placement,
  position?: number | Anchor | null,
) {
  const target = targetOfItem(item);
  const holds = (list: Placement[]) => list.some((entry) => itemMatches(entry, target));
  for (const board of boardEntries(client, environmentId)) {
    const column = board.data.pipelines.find((entry) => same(entry.id, columnId));
    if (!column) continue;
    const first = column.cards.data;
    const later = pagesFor(client, board.key, columnId);
    const pages = later?.data.pages ?? [];
    if (holds(first) || pages.some((page) => holds(page.cards))) continue;
    const whole = [...first, ...pages.flatMap((page) => page.cards)];
    let at = anchorIndex(whole, position ?? null);
    if (at <= first.length || !later || pages.length === 0) {
      editBoardColumn(client, board, columnId, (cards) => {
        const next = [...cards];
        next.splice(Math.min(at, cards.length), 0, item);
        return { cards: next, delta: 1 };
      });
      continue;
    }
    at -= first.length;
    let placed = false;
    editPages(
      client,
      later,
      (cards, index) => {
        if (placed) return cards;
        if (at <= cards.length || index === pages.length - 1) {
          placed = true;
          const next = [...cards];
          next.splice(Math.min(at, cards.length), 0, item);
          return next;
        }
        at -= cards.length;
        return cards;
      },
      1,
    );
    editBoardColumn(client, board, columnId, (cards) => ({ cards, delta: 1 }));
  }
}

/** Replaces the card's item in the column everywhere with `update(item)`. */
export function replaceInColumn(
  client: QueryClient,
  environmentId: unknown,
  columnId: unknown,
  target: CardTarget,
  update: (item: Placement) => Placement,
) {
  const apply = (cards: Placement[]) => {
    if (!cards.some((item) => itemMatches(item, target))) return cards;
    return cards.map((item) => (itemMatches(item, target) ? update(item) : item));
  };
  for (const board of boardEntries(client, environmentId)) {
    editBoardColumn(client, board, columnId, (cards) => {
      const next = apply(cards);
      return next === cards ? null : { cards: next, delta: 0 };
    });
  }
  for (const entry of pageEntries(client, environmentId, columnId)) editPages(client, entry, apply, 0);
}

/** The column (id) of the environment's cached boards that holds the card, if any. */
export function columnHolding(
  client: QueryClient,
  environmentId: unknown,
  target: CardTarget,
): string | null {
  for (const board of boardEntries(client, environmentId)) {
    for (const column of board.data.pipelines) {
      if (column.cards.data.some((item) => itemMatches(item, target))) return String(column.id);
    }
  }
  for (const entry of pageEntries(client, environmentId)) {
    if (entry.data.pages.some((page) => page.cards.some((item) => itemMatches(item, target))))
      return String(entry.key[2]);
  }
  return null;
}

/** Finds the cached item of a card in the environment's boards and pages. */
export function findItem(client: QueryClient, environmentId: unknown, target: CardTarget): Placement | null {
  for (const board of boardEntries(client, environmentId)) {
    for (const column of board.data.pipelines) {
      const found = column.cards.data.find((item) => itemMatches(item, target));
      if (found) return found;
    }
  }
  for (const entry of pageEntries(client, environmentId)) {
    for (const page of entry.data.pages) {
      const found = page.cards.find((item) => itemMatches(item, target));
      if (found) return found;
    }
  }
  return null;
}
