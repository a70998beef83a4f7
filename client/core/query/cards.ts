/** Reading and copy-on-write patching of the four cached board families. */

export type Rec = Record<string, unknown>;
export const isRec = (value: unknown): value is Rec =>
  value !== null && typeof value === "object" && !Array.isArray(value);

export const BOARD_FAMILIES = [
  "environment-board",
  "pipelines-cards",
  "pipeline-cards-by-column",
  "cardDataV2",
] as const;
export type BoardFamily = (typeof BOARD_FAMILIES)[number];

export const isBoardFamily = (value: unknown): value is BoardFamily =>
  typeof value === "string" && (BOARD_FAMILIES as readonly string[]).includes(value);

export interface CardTarget {
  id: string | null;
  uuid: string | null;
}

/** An identifier as trimmed text; "", "undefined" and "null" count as none. */
export function idText(value: unknown): string | null {
  if (typeof value !== "string" && typeof value !== "number") return null;
  const text = String(value).trim();
  return text === "" || text === "undefined" || text === "null" ? null : text;
}

export function makeTarget(id: unknown, uuid?: unknown): CardTarget {
  return { id: idText(id), uuid: idText(uuid) };
}

/** True when one of the item's `id`, `uuid`, `card_id`, `card.id`, `card.uuid` is the wanted id or uuid. */
export function itemMatches(item: unknown, target: CardTarget): boolean {
  if (!isRec(item)) return false;
  const card = isRec(item.card) ? item.card : {};
  for (const value of [item.id, item.uuid, item.card_id, card.id, card.uuid]) {
    const text = idText(value);
    if (text !== null && (text === target.id || text === target.uuid)) return true;
  }
  return false;
}

/** The item's card id for the index: `card_id`, else `id`, else `card.id`. */
function itemCardId(item: unknown): string | null {
  if (!isRec(item)) return null;
  return idText(item.card_id) ?? idText(item.id) ?? (isRec(item.card) ? idText(item.card.id) : null);
}

type ListPatch = (list: unknown[]) => unknown[];

/** Applies a list patch to a column's cards (`cards.data` or `cards`), copying only on change. */
export function patchColumnCards(column: unknown, patch: ListPatch): unknown {
  if (!isRec(column)) return column;
  const cards = column.cards;
  if (isRec(cards) && Array.isArray(cards.data)) {
    const next = patch(cards.data);
    return next === cards.data ? column : { ...column, cards: { ...cards, data: next } };
  }
  if (Array.isArray(cards)) {
    const next = patch(cards);
    return next === cards ? column : { ...column, cards: next };
  }
  return column;
}

function mapKeep<T>(list: T[], fn: (item: T) => T): T[] {
  const next = list.map(fn);
  return next.some((item, index) => item !== list[index]) ? next : list;
}

/** A board entry: `pipelines`, else `columns`, else a bare array of columns. */
export function patchBoard(data: unknown, patch: ListPatch): unknown {
  const columns = (list: unknown[]) => mapKeep(list, (column) => patchColumnCards(column, patch));
  if (Array.isArray(data)) return columns(data);
  if (!isRec(data)) return data;
  if (Array.isArray(data.pipelines)) {
    const next = columns(data.pipelines);
    return next === data.pipelines ? data : { ...data, pipelines: next };
  }
  if (Array.isArray(data.columns)) {
    const next = columns(data.columns);
    return next === data.columns ? data : { ...data, columns: next };
  }
  return data;
}

function patchPages(data: unknown, patchPage: (page: unknown) => unknown): unknown {
  if (!isRec(data) || !Array.isArray(data.pages)) return data;
  const pages = mapKeep(data.pages as unknown[], patchPage);
  return pages === data.pages ? data : { ...data, pages };
}

/** A page or object of `pipeline-cards-by-column`: its `cards`, else `data`. */
function patchCardsHolder(holder: unknown, patch: ListPatch): unknown {
  if (!isRec(holder)) return holder;
  for (const field of ["cards", "data"] as const) {
    const list = holder[field];
    if (Array.isArray(list)) {
      const next = patch(list);
      return next === list ? holder : { ...holder, [field]: next };
    }
  }
  return holder;
}

/** Patches every item list of an entry of the given family (not `cardDataV2`). */
export function patchFamilyLists(family: BoardFamily, data: unknown, patch: ListPatch): unknown {
  switch (family) {
    case "environment-board":
      return patchBoard(data, patch);
    case "pipelines-cards":
      return patchPages(data, (page) =>
        isRec(page) && Array.isArray(page.pipelines)
          ? patchBoard(page, patch)
          : patchCardsHolder(page, patch),
      );
    case "pipeline-cards-by-column":
      return isRec(data) && Array.isArray(data.pages)
        ? patchPages(data, (page) => patchCardsHolder(page, patch))
        : patchCardsHolder(data, patch);
    case "cardDataV2":
      return data;
  }
}

/** Every item of an entry, read without copying. */
export function familyItems(family: BoardFamily, data: unknown): unknown[] {
  if (family === "cardDataV2")
    return isRec(data) && isRec(data.card) ? [{ card: data.card, card_id: data.card.id }] : [];
  const items: unknown[] = [];
  patchFamilyLists(family, data, (list) => {
    items.push(...list);
    return list;
  });
  return items;
}

/** The card ids (text) an entry holds. */
export function cardIdsOf(family: BoardFamily, data: unknown): Set<string> {
  const ids = new Set<string>();
  for (const item of familyItems(family, data)) {
    const id = itemCardId(item);
    if (id !== null) ids.add(id);
  }
  return ids;
}

/** Replaces each matching item by a copy whose card is `update(card)`. */
export function patchMatchingItems(target: CardTarget, update: (card: Rec) => Rec): ListPatch {
  return (list) =>
    mapKeep(list, (item) => {
      if (!itemMatches(item, target) || !isRec(item)) return item;
      return { ...item, card: update(isRec(item.card) ? item.card : {}) };
    });
}
