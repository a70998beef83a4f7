/**
 * Column-level changes over every cached copy of a column: the column inside each board
 * entry of the environment (its first page) and the column's later pages, kept as
 * single-page entries `{cards, total, current_page, last_page, …}`. Totals never go below 0;
 * an entry with nothing to change keeps its identity.
 */
import type { QueryClient, QueryKey } from "@tanstack/react-query";
import {
  isRec,
  itemMatches,
  makeTarget,
  patchColumnCards,
  type CardTarget,
  type Rec,
} from "../../core/query/cards";

const text = (value: unknown) =>
  typeof value === "number" || typeof value === "string" ? String(value) : null;
const same = (a: unknown, b: unknown) => text(a) !== null && text(a) === text(b);

export function boardColumns(data: unknown): unknown[] {
  if (Array.isArray(data)) return data;
  if (isRec(data) && Array.isArray(data.pipelines)) return data.pipelines;
  if (isRec(data) && Array.isArray(data.columns)) return data.columns;
  return [];
}

function withColumns(data: unknown, columns: unknown[]): unknown {
  if (Array.isArray(data)) return columns;
  if (isRec(data) && Array.isArray(data.pipelines)) return { ...data, pipelines: columns };
  if (isRec(data) && Array.isArray(data.columns)) return { ...data, columns };
  return data;
}

export function columnCards(column: unknown): Rec[] {
  if (!isRec(column)) return [];
  const cards = column.cards;
  const list = isRec(cards) && Array.isArray(cards.data) ? cards.data : Array.isArray(cards) ? cards : [];
  return list.filter(isRec);
}

export function columnTotal(column: unknown): number {
  if (!isRec(column)) return 0;
  if (isRec(column.cards) && typeof column.cards.total === "number") return column.cards.total;
  if (typeof column.total_cards === "number") return column.total_cards;
  return columnCards(column).length;
}

function shiftTotal(column: Rec, delta: number): Rec {
  const clamp = (value: number) => Math.max(0, value + delta);
  if (isRec(column.cards) && typeof column.cards.total === "number")
    return { ...column, cards: { ...column.cards, total: clamp(column.cards.total) } };
  if (typeof column.total_cards === "number") return { ...column, total_cards: clamp(column.total_cards) };
  return column;
}

function pageCards(page: unknown): unknown[] {
  return isRec(page) && Array.isArray(page.cards) ? page.cards : [];
}

interface Entry {
  key: QueryKey;
  data: unknown;
}

function entries(client: QueryClient, key: QueryKey): Entry[] {
  return client
    .getQueryCache()
    .findAll({ queryKey: key })
    .filter((query) => query.state.data !== undefined)
    .map((query) => ({ key: query.queryKey, data: query.state.data }));
}

/** The later-page entries of a column that belong to the same listing as a board key. */
function pagesFor(client: QueryClient, boardKey: QueryKey, columnId: unknown): Entry[] {
  const [, env, , , search, order, sortBy] = boardKey;
  return entries(client, ["pipeline-cards-by-column", String(env), String(columnId)])
    .filter(({ key }) => key[4] === search && key[5] === order && key[6] === sortBy && Number(key[3]) > 1)
    .sort((a, b) => Number(a.key[3]) - Number(b.key[3]));
}

type ColumnEdit = (cards: unknown[], column: Rec) => { cards: unknown[]; delta: number } | null;

function editBoardColumn(
  client: QueryClient,
  key: QueryKey,
  data: unknown,
  columnId: unknown,
  edit: ColumnEdit,
) {
  const state = { changed: false };
  const columns = boardColumns(data).map((column) => {
    if (!isRec(column) || !same(column.id, columnId)) return column;
    const outcome = { touched: false, delta: 0 };
    const patched = patchColumnCards(column, (cards) => {
      const result = edit(cards, column);
      if (!result) return cards;
      outcome.touched = true;
      outcome.delta = result.delta;
      return result.cards;
    });
    if (!outcome.touched || !isRec(patched)) return column;
    state.changed = true;
    return outcome.delta === 0 ? patched : shiftTotal(patched, outcome.delta);
  });
  if (state.changed) client.setQueryData(key, withColumns(data, columns));
}

function setPageCards(client: QueryClient, entry: Entry, cards: unknown[], delta: number) {
  if (!isRec(entry.data)) return;
  const total =
    typeof entry.data.total === "number" ? Math.max(0, entry.data.total + delta) : entry.data.total;
  client.setQueryData(entry.key, { ...entry.data, cards, total });
}

const boardEntries = (client: QueryClient, environmentId: unknown) =>
  entries(client, ["environment-board", String(environmentId)]);

/** Removes the card from the column everywhere (total minus one where it was found). */
export function removeFromColumn(
  client: QueryClient,
  environmentId: unknown,
  columnId: unknown,
  target: CardTarget,
) {
  for (const board of boardEntries(client, environmentId)) {
    editBoardColumn(client, board.key, board.data, columnId, (cards) => {
      const next = cards.filter((item) => !itemMatches(item, target));
      return next.length === cards.length ? null : { cards: next, delta: -1 };
    });
  }
  for (const page of entries(client, ["pipeline-cards-by-column", String(environmentId), String(columnId)])) {
    const cards = pageCards(page.data);
    const next = cards.filter((item) => !itemMatches(item, target));
    if (next.length !== cards.length) setPageCards(client, page, next, -1);
  }
}

/**
 * Inserts the item at a position of the column's whole loaded list (the end when missing or
 * negative, clamped to the length), unless the column already holds it; total plus one.
 */
export function insertIntoColumn(
  client: QueryClient,
  environmentId: unknown,
  columnId: unknown,
  item: Rec,
  position?: number | null,
) {
  const target = makeTarget(
    item.card_id ?? (isRec(item.card) ? item.card.id : undefined),
    isRec(item.card) ? item.card.uuid : undefined,
  );
  for (const board of boardEntries(client, environmentId)) {
    const column = boardColumns(board.data).find((entry) => isRec(entry) && same(entry.id, columnId));
    if (!isRec(column)) continue;
    const first = columnCards(column);
    const pages = pagesFor(client, board.key, columnId);
    if (first.some((entry) => itemMatches(entry, target))) continue;
    if (pages.some((page) => pageCards(page.data).some((entry) => itemMatches(entry, target)))) continue;
    const length = first.length + pages.reduce((sum, page) => sum + pageCards(page.data).length, 0);
    let at = typeof position === "number" && position >= 0 ? Math.min(position, length) : length;
    if (at <= first.length || pages.length === 0) {
      editBoardColumn(client, board.key, board.data, columnId, (cards) => {
        const next = [...cards];
        next.splice(Math.min(at, cards.length), 0, item);
        return { cards: next, delta: 1 };
      });
      continue;
    }
    // the page whose end reaches the position (or the last) grows by one
    at -= first.length;
    let placed = false;
    for (const [index, page] of pages.entries()) {
      const cards = pageCards(page.data);
      if (!placed && (at <= cards.length || index === pages.length - 1)) {
        const next = [...cards];
        next.splice(Math.min(at, cards.length), 0, item);
        setPageCards(client, page, next, 1);
        placed = true;
      } else {
        setPageCards(client, page, cards, 1);
        at -= cards.length;
      }
    }
    editBoardColumn(client, board.key, board.data, columnId, (cards) => ({ cards: [...cards], delta: 1 }));
  }
}

/** Replaces the card's item in the column everywhere with `update(item)`. */
export function replaceInColumn(
  client: QueryClient,
  environmentId: unknown,
  columnId: unknown,
  target: CardTarget,
  update: (item: Rec) => Rec,
) {
  const apply = (cards: unknown[]) => {
    if (!cards.some((item) => isRec(item) && itemMatches(item, target))) return null;
    return cards.map((item) => (isRec(item) && itemMatches(item, target) ? update(item) : item));
  };
  for (const board of boardEntries(client, environmentId)) {
    editBoardColumn(client, board.key, board.data, columnId, (cards) => {
      const next = apply(cards);
      return next ? { cards: next, delta: 0 } : null;
    });
  }
  for (const page of entries(client, ["pipeline-cards-by-column", String(environmentId), String(columnId)])) {
    const next = apply(pageCards(page.data));
    if (next) setPageCards(client, page, next, 0);
  }
}

/** The column (id) of the environment's cached boards that holds the card, if any. */
export function columnHolding(
  client: QueryClient,
  environmentId: unknown,
  target: CardTarget,
): string | null {
  for (const board of boardEntries(client, environmentId)) {
    for (const column of boardColumns(board.data)) {
      if (isRec(column) && columnCards(column).some((item) => itemMatches(item, target)))
        return String(column.id);
    }
  }
  for (const page of entries(client, ["pipeline-cards-by-column", String(environmentId)])) {
    if (pageCards(page.data).some((item) => itemMatches(item, target))) return String(page.key[2]);
  }
  return null;
}

/** Finds the cached item of a card in the environment's boards and pages. */
export function findItem(client: QueryClient, environmentId: unknown, target: CardTarget): Rec | null {
  for (const board of boardEntries(client, environmentId)) {
    for (const column of boardColumns(board.data)) {
      const found = columnCards(column).find((item) => itemMatches(item, target));
      if (found) return found;
    }
  }
  for (const page of entries(client, ["pipeline-cards-by-column", String(environmentId)])) {
    const found = pageCards(page.data).find((item) => itemMatches(item, target));
    if (isRec(found)) return found;
  }
  return null;
}
