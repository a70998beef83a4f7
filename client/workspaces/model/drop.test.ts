import { describe, expect, it } from "vitest";
import {
  collisionRank,
  fullOrderIndex,
  parseDropId,
  resolveDrop,
  targetAtPoint,
  type DragState,
} from "./drop";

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

  describe("target under the pointer in a column", () => {
    // three cards of 100 px with 8 px below each; a 12 px gap straddles each card's top edge
    // and one more sits after the last card
    const cards = ["a", "b", "c"].map((cardId, index) => ({
      cardId,
      top: 100 + index * 108,
      bottom: 200 + index * 108,
    }));
    const gaps = [0, 1, 2, 3].map((index) => ({ index, top: 94 + index * 108, bottom: 106 + index * 108 }));
    it.each([
      ["on a gap at a card's top edge", 102, { type: "gap", index: 0 }],
      ["a gap wins over the card it overlaps", 210, { type: "gap", index: 1 }],
      ["inside a card", 150, { type: "card", cardId: "a" }],
      ["inside the last card", 400, { type: "card", cardId: "c" }],
      ["between a card and the next gap: the nearest gap", 201, { type: "gap", index: 1 }],
      ["on the gap after the last card", 420, { type: "gap", index: 3 }],
      ["below every card", 600, { type: "bottom" }],
      ["over the header", 40, { type: "bottom" }],
    ])("%s", (_, y, expected) => {
      expect(targetAtPoint(y, "col-1", gaps, cards)).toEqual({ ...expected, column: "col-1" });
    });

    it("is the bottom of an empty column, which resolves to its top", () => {
      const target = targetAtPoint(150, "col-3", [], []);
      expect(target).toEqual({ type: "bottom", column: "col-3" });
      expect(resolveDrop(drag("a", "col-1"), target, columns)).toEqual({ column: "col-3", index: 0 });
    });

    it("lands where the per-card targets did", () => {
      // just below itself in its own column: order unchanged
      const below = targetAtPoint(210, "col-1", gaps, cards);
      expect(resolveDrop(drag("a", "col-1"), below, columns)).toEqual({ column: "col-1", index: 0 });
      // onto a card of its own column: that card's index at drag start
      const onto = targetAtPoint(400, "col-1", gaps, cards);
      expect(resolveDrop(drag("a", "col-1"), onto, columns)).toEqual({ column: "col-1", index: 2 });
    });
  });
});
