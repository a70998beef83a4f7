import { describe, expect, it } from "vitest";
import { arrayMove, collisionRank, fullOrderIndex, parseDropId, resolveDrop, type DragState } from "./drop";

const columns = { "col-1": ["a", "b", "c"], "col-2": ["x", "y"], "col-3": [] as string[] };
const drag = (cardId: string, sourceColumn: string): DragState => ({
  cardId,
  sourceColumn,
  snapshot: columns,
});
const columnOf = (id: string) => Object.entries(columns).find(([, ids]) => ids.includes(id))?.[0] ?? null;

describe("drop outcome", () => {
  it.each([
    ["gap just below itself keeps the order", "a", "drop-gap-1-col-1", "col-1", 0],
    ["gap after the last card of its own column", "a", "drop-gap-3-col-1", "col-1", 2],
    ["gap above itself", "c", "drop-gap-0-col-1", "col-1", 0],
    ["gap in another column", "a", "drop-gap-1-col-2", "col-2", 1],
    ["gap beyond the end is clamped", "a", "drop-gap-9-col-2", "col-2", 2],
    ["empty column", "a", "drop-empty-col-3", "col-3", 0],
    ["collapsed column goes to the top", "a", "drop-collapsed-col-2", "col-2", 0],
    ["bottom of another column", "a", "drop-bottom-col-2", "col-2", 2],
    ["onto itself", "b", "card-b", "col-1", 1],
    ["onto a card of its own column uses the start index", "a", "card-c", "col-1", 2],
    ["onto a card of another column", "a", "card-y", "col-2", 1],
  ])("%s", (_, card, target, column, index) => {
    const state = drag(card, columnOf(card) ?? "");
    expect(resolveDrop(state, parseDropId(target, columnOf), columns)).toEqual({ column, index });
  });

  it("has no outcome without a target", () => {
    expect(resolveDrop(drag("a", "col-1"), null, columns)).toBeNull();
    expect(parseDropId("card-unknown", columnOf)).toBeNull();
  });

  it.each([
    ["drop-gap-0-col-1", 0],
    ["card-5", 1],
    ["drop-empty-col-1", 2],
    ["col-9", 3],
    ["other", 10],
  ])("collision rank of %s is %d", (id, rank) => {
    expect(collisionRank(id)).toBe(rank);
  });

  it.each([
    ["first visible to last, hidden in the middle", ["b", "c", "a"], "a", 3],
    ["last visible to first", ["c", "a", "b"], "c", 0],
    ["middle one step right", ["a", "c", "b"], "b", 3],
  ])("column order index: %s", (_, visible, moved, index) => {
    const full = [
      { key: "a", hidden: false },
      { key: "b", hidden: false },
      { key: "h", hidden: true },
      { key: "c", hidden: false },
    ];
    expect(fullOrderIndex(full, visible, moved)).toBe(index);
  });

  it("moves an element of a list", () => {
    expect(arrayMove(["a", "b", "c"], 0, 2)).toEqual(["b", "c", "a"]);
  });
});
