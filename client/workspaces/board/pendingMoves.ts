/**
 * Card moves whose request has not settled, kept apart from the cached server data and laid
 * over it wherever the board is shown: whatever a read or a push brings meanwhile, the card
 * shows where the user dropped it until its request settles. A failed move is simply taken
 * away, which brings back exactly that card as the server has it, and leaves every other
 * change (remote ones, later moves) alone.
 */
import type { QueryClient } from "@tanstack/react-query";
import { anchorIndex, type Anchor } from "../model/columnCache";
import type { Placement } from "../model/records";
import type { ViewColumn } from "./boardData";

export interface PendingMove {
  /** Order of the drops: later moves lie over earlier ones. */
  id: number;
  environmentId: number;
  cardId: string;
  /** The item as it was dragged, shown when no column holds the card any more. */
  item: Placement;
  toColumn: number;
  /** Where it was dropped: after/before the neighbours the user saw, and the index in that list. */
  anchor: Anchor;
}

type Listener = () => void;

export class PendingMoves {
  private moves: readonly PendingMove[] = [];
  private next = 1;
  private readonly listeners = new Set<Listener>();

  /** The pending moves in drop order (a new array after each change). */
  list = (): readonly PendingMove[] => this.moves;

  subscribe = (listener: Listener): (() => void) => {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  };

  add(move: Omit<PendingMove, "id">): PendingMove {
    const added = { ...move, id: this.next++ };
    this.moves = [...this.moves, added];
    this.notify();
    return added;
  }

  remove(move: PendingMove): void {
    if (!this.moves.includes(move)) return;
    this.moves = this.moves.filter((entry) => entry !== move);
    this.notify();
  }

  /** Whether another move of the same card is still pending. */
  othersOf(move: PendingMove): PendingMove[] {
    return this.moves.filter((entry) => entry !== move && entry.cardId === move.cardId);
  }

  private notify() {
    for (const listener of [...this.listeners]) listener();
  }
}

const stores = new WeakMap<QueryClient, PendingMoves>();

/** The pending moves of a cache (one per page). */
export function pendingMovesOf(client: QueryClient): PendingMoves {
  let store = stores.get(client);
  if (!store) {
    store = new PendingMoves();
    stores.set(client, store);
  }
  return store;
}

const idOfItem = (item: Placement) => String(item.card_id);

/**
 * The columns with the pending moves of this environment applied in drop order: each card
 * leaves the column that holds it and enters its destination beside the neighbours it was
 * dropped between (at its index when they are gone). Totals follow a change of column.
 * Columns a move does not touch keep their identity.
 */
export function overlayMoves(
  columns: ViewColumn[],
  moves: readonly PendingMove[],
  environmentId: number | null,
): ViewColumn[] {
  const own = moves.filter((move) => move.environmentId === environmentId);
  if (own.length === 0) return columns;
  let result = columns;
  for (const move of own) {
    const destination = result.findIndex((view) => view.id === move.toColumn);
    if (destination < 0) continue;
    const source = result.findIndex((view) => view.items.some((entry) => idOfItem(entry) === move.cardId));
    const next = [...result];
    let found = move.item;
    const shift = (view: ViewColumn, delta: number): ViewColumn["paging"] =>
      delta === 0 ? view.paging : { ...view.paging, total: Math.max(0, view.paging.total + delta) };
    const changesColumn = source >= 0 && source !== destination;
    if (source >= 0) {
      const view = next[source] as ViewColumn;
      found = view.items.find((entry) => idOfItem(entry) === move.cardId) ?? found;
      next[source] = {
        ...view,
        items: view.items.filter((entry) => idOfItem(entry) !== move.cardId),
        paging: shift(view, changesColumn ? -1 : 0),
      };
    }
    const target = next[destination] as ViewColumn;
    const items = [...target.items];
    items.splice(anchorIndex(items, move.anchor), 0, {
      ...found,
      pipeline_id: move.toColumn,
      card: { ...found.card, pipeline_id: move.toColumn },
    });
    next[destination] = { ...target, items, paging: shift(target, changesColumn ? 1 : 0) };
    result = next;
  }
  return result;
}
