import { describe, expect, it } from "vitest";
import { beginResize, dragResize, endResize, initialSidebarWidth, type SidebarSize } from "./sidebarResize";
import { navFlags, nextHistoryLength } from "./navigation";

describe("sidebar width", () => {
  it.each([
    ["250", 250],
    [250, 250],
    ["170", 170],
    ["322", 322],
    ["400", 272],
    ["169", 272],
    ["abc", 272],
    [null, 272],
  ])("stored %s starts at %d", (stored, width) => {
    expect(initialSidebarWidth(stored)).toBe(width);
  });

  const drag = (start: SidebarSize, ...xs: number[]) => {
    let state = beginResize(100, start);
    let size = start;
    for (const x of xs) ({ drag: state, size } = dragResize(state, x));
    return endResize(state, size);
  };
  const open = { width: 272, collapsed: false };

  it.each([
    [
      "moves of 4 px or less have no effect; the release is a click that toggles",
      open,
      [104, 97],
      { width: 272, collapsed: true },
      null,
    ],
    ["a move past the threshold resizes and stores", open, [105, 120], { width: 292, collapsed: false }, 292],
    ["the width is capped at 322", open, [300], { width: 322, collapsed: false }, 322],
    ["below 170 collapses without storing", open, [-22], { width: 272, collapsed: true }, null],
    ["dragged back above 170 re-expands", open, [-22, 0], { width: 172, collapsed: false }, 172],
    [
      "a collapsed sidebar grows from its icons",
      { width: 200, collapsed: true },
      [250],
      { width: 214, collapsed: false },
      214,
    ],
    [
      "a click on a collapsed sidebar expands it",
      { width: 200, collapsed: true },
      [],
      { width: 200, collapsed: false },
      null,
    ],
  ] as const)("%s", (_, start, xs, size, store) => {
    expect(drag(start, ...xs)).toEqual({ size, store });
  });
});

describe("titlebar navigation flags", () => {
  it.each([
    [0, 1, false, false],
    [0, 3, false, true],
    [1, 3, true, true],
    [2, 3, true, false],
  ])("index %d of %d → back %s, forward %s", (index, length, back, forward) => {
    expect(navFlags(index, length)).toEqual({ back, forward });
  });
});

describe("history length", () => {
  it("a push drops what lies ahead; back, forward and replace keep it", () => {
    let length = nextHistoryLength(0, "POP", 0);
    length = nextHistoryLength(length, "PUSH", 1);
    length = nextHistoryLength(length, "PUSH", 2);
    expect(navFlags(2, length)).toEqual({ back: true, forward: false });
    length = nextHistoryLength(length, "POP", 0);
    expect(navFlags(0, length)).toEqual({ back: false, forward: true });
    length = nextHistoryLength(length, "REPLACE", 0);
    expect(length).toBe(3);
    length = nextHistoryLength(length, "PUSH", 1);
    expect(navFlags(1, length)).toEqual({ back: true, forward: false });
  });
});
