import { arrayMove } from "@dnd-kit/sortable";

/**
 * Stages of the set-up's first board have no identity of their own (they exist only in the
 * draft), so the list keeps one short-lived id per row beside them for dragging. Both lists
 * always move together.
 */
export interface OrderedStages<T> {
  stages: T[];
  ids: string[];
}

let counter = 0;
export const newStageId = () => `stage-${++counter}`;

/** Ids for the rows, kept while the count matches and renewed when the draft was replaced. */
export function idsFor(current: string[], count: number): string[] {
  if (current.length === count) return current;
  return Array.from({ length: count }, newStageId);
}

/** The row `activeId` moved to the place of `overId`; null when nothing moves. */
export function dropStage<T>(
  list: OrderedStages<T>,
  activeId: string,
  overId: string | null,
): OrderedStages<T> | null {
  if (overId === null || activeId === overId) return null;
  const from = list.ids.indexOf(activeId);
  const to = list.ids.indexOf(overId);
  if (from < 0 || to < 0) return null;
  return { stages: arrayMove(list.stages, from, to), ids: arrayMove(list.ids, from, to) };
}

/** The row at `from` moved to `to` (buttons and keyboard); null when out of range. */
export function moveStage<T>(list: OrderedStages<T>, from: number, to: number): OrderedStages<T> | null {
  const count = list.stages.length;
  if (from === to || from < 0 || to < 0 || from >= count || to >= count) return null;
  return { stages: arrayMove(list.stages, from, to), ids: arrayMove(list.ids, from, to) };
}
