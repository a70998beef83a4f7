/** Where a dragged card lands, and where a dragged column goes in the full column order. */

export type DropTarget =
  | { type: "gap"; column: string; index: number }
  | { type: "bottom"; column: string }
  | { type: "empty"; column: string }
  | { type: "collapsed"; column: string }
  | { type: "card"; column: string; cardId: string };

export const dropIds = {
  card: (cardId: string | number) => `card-${cardId}`,
  gap: (index: number, column: string) => `drop-gap-${index}-${column}`,
  empty: (column: string) => `drop-empty-${column}`,
  collapsed: (column: string) => `drop-collapsed-${column}`,
  bottom: (column: string) => `drop-bottom-${column}`,
};

/** Reads a droppable id; `columnOfCard` finds a card target's column. */
export function parseDropId(id: string, columnOfCard: (cardId: string) => string | null): DropTarget | null {
  const gap = /^drop-gap-(\d+)-(.+)$/.exec(id);
  if (gap?.[1] && gap[2]) return { type: "gap", index: Number(gap[1]), column: gap[2] };
  const zone = /^drop-(empty|collapsed|bottom)-(.+)$/.exec(id);
  if (zone?.[1] && zone[2]) return { type: zone[1] as "empty" | "collapsed" | "bottom", column: zone[2] };
  const card = /^card-(.+)$/.exec(id)?.[1];
  if (card) {
    const column = columnOfCard(card);
    return column === null ? null : { type: "card", column, cardId: card };
  }
  return null;
}

/** A card or a gap of one column as laid out on screen (top and bottom in page pixels). */
export interface LaidOut {
  top: number;
  bottom: number;
}

/**
 * The target under a pointer inside a column, from the rects of the column's rendered gaps
 * and cards: the same ranking as per-element drop targets (a gap before a card, a card before
 * the column itself), without registering one target per card. A pointer in the little space
 * between a card and the next gap takes the nearest gap; anywhere else in the column (its
 * header, below the cards) means the bottom of the column.
 */
export function targetAtPoint(
  y: number,
  column: string,
  gaps: (LaidOut & { index: number })[],
  cards: (LaidOut & { cardId: string })[],
): DropTarget {
  const within = (rect: LaidOut) => y >= rect.top && y <= rect.bottom;
  const gap = gaps.find(within);
  if (gap) return { type: "gap", column, index: gap.index };
  const card = cards.find(within);
  if (card) return { type: "card", column, cardId: card.cardId };
  const first = cards.reduce((top, rect) => Math.min(top, rect.top), Infinity);
  const last = cards.reduce((bottom, rect) => Math.max(bottom, rect.bottom), -Infinity);
  if (gaps.length > 0 && y > first && y < last) {
    const distance = (rect: LaidOut) => Math.min(Math.abs(y - rect.top), Math.abs(y - rect.bottom));
    const nearest = gaps.reduce((best, rect) => (distance(rect) < distance(best) ? rect : best));
    return { type: "gap", column, index: nearest.index };
  }
  return { type: "bottom", column };
}

export interface DragState {
  /** The dragged card's id and its column at drag start. */
  cardId: string;
  sourceColumn: string;
  /** Card ids per column at drag start (the dragged card included). */
  snapshot: Record<string, string[]>;
}

/** The resolved column and index of a drop, or null when there is no target. */
export function resolveDrop(
  drag: DragState,
  target: DropTarget | null,
  columns: Record<string, string[]>,
): { column: string; index: number } | null {
  if (!target) return null;
  const without = (column: string) => (columns[column] ?? []).filter((id) => id !== drag.cardId);
  const column = target.column;
  let index: number;
  switch (target.type) {
    case "gap": {
      index = target.index;
      const current = (columns[column] ?? []).indexOf(drag.cardId);
      if (column === drag.sourceColumn && current >= 0 && current < index) index -= 1;
      break;
    }
    case "bottom":
      index = without(column).length;
      break;
    case "empty":
    case "collapsed":
      index = 0;
      break;
    case "card":
      if (target.cardId === drag.cardId) index = (columns[column] ?? []).indexOf(drag.cardId);
      else if (column === drag.sourceColumn) index = (drag.snapshot[column] ?? []).indexOf(target.cardId);
      else index = without(column).indexOf(target.cardId);
      break;
  }
  return { column, index: Math.max(0, Math.min(index, without(column).length)) };
}

/** Collision rank of a droppable id: gap 0, card 1, other zone 2, column 3, anything else 10. */
export function collisionRank(id: string): number {
  if (id.startsWith("drop-gap-")) return 0;
  if (id.startsWith("card-")) return 1;
  if (id.startsWith("drop-")) return 2;
  if (id.startsWith("col-")) return 3;
  return 10;
}

/**
 * The target index sent for a column reorder: the moved column's position in the full order
 * (hidden columns included) once the visible columns, in their new order, take the places
 * visible columns held.
 */
export function fullOrderIndex(
  fullOrder: { key: string; hidden: boolean }[],
  newVisibleOrder: string[],
  moved: string,
): number {
  let next = 0;
  const placed = fullOrder.map((entry) =>
    entry.hidden ? entry.key : (newVisibleOrder[next++] ?? entry.key),
  );
  return placed.indexOf(moved);
}
