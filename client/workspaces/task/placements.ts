/**
 * The boards a task is placed on, as the properties panel lists them: which placement may
 * change column or be removed, and which boards may still receive the task.
 */
import type { Card, CardPivot } from "../model/records";
import type { CreationEnvironment } from "./targets";

export interface PlacementRow {
  pivot: CardPivot;
  /** The columns the user may pick from; null when the user may not edit that board. */
  columns: CreationEnvironment["pipelines"] | null;
  removable: boolean;
}

/**
 * One row per placement the reader sees. A placement may change column where the user edits
 * its board; it may be removed there too, while the task keeps another placement (hidden ones
 * count: the server keeps the task on at least one board).
 */
export function placementRows(
  card: Pick<Card, "card_pivots" | "card_pivots_filtered">,
  editable: readonly CreationEnvironment[],
  canEdit: boolean,
): PlacementRow[] {
  const shown = card.card_pivots_filtered ?? [];
  const total = Math.max(card.card_pivots?.length ?? 0, shown.length);
  return shown
    .filter((pivot) => pivot.id != null)
    .map((pivot) => {
      const board = canEdit ? editable.find((entry) => entry.id === pivot.environment_id) : undefined;
      return {
        pivot,
        columns: board
          ? board.pipelines.filter((column) => !column.hide || column.id === pivot.pipeline_id)
          : null,
        removable: Boolean(board) && total > 1,
      };
    });
}

/** Boards the user edits where the task is not yet placed, each with a column to land in. */
export function boardsToAdd(
  card: Pick<Card, "card_pivots" | "card_pivots_filtered">,
  editable: readonly CreationEnvironment[],
): CreationEnvironment[] {
  const placed = new Set(
    [...(card.card_pivots ?? []), ...(card.card_pivots_filtered ?? [])].map((pivot) => pivot.environment_id),
  );
  return editable.filter(
    (environment) => !placed.has(environment.id) && environment.pipelines.some((column) => !column.hide),
  );
}
