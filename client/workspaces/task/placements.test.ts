import { describe, expect, it } from "vitest";
import { boardsToAdd, placementRows } from "./placements";
import type { CreationEnvironment } from "./targets";

const board = (id: number, columns: { id: number; hide?: boolean }[]): CreationEnvironment =>
  ({
    id,
    uuid: `e${id}`,
    name: `Board ${id}`,
    photo: null,
    color: null,
    pipelines: columns.map((column) => ({ name: `C${column.id}`, ...column })),
  });
const pivot = (id: number, environment_id: number, pipeline_id: number) => ({
  id,
  environment_id,
  pipeline_id,
});

const editable = [
  board(1, [{ id: 10 }, { id: 11, hide: true }]),
  board(2, [{ id: 20 }]),
  board(3, [{ id: 30, hide: true }]),
];

describe("placementRows", () => {
  it.each([
    {
      name: "one placement: columns to pick, not removable",
      card: { card_pivots: [pivot(100, 1, 10)], card_pivots_filtered: [pivot(100, 1, 10)] },
      canEdit: true,
      want: [{ id: 100, columns: [10], removable: false }],
    },
    {
      name: "a hidden placement elsewhere still lets the visible one go",
      card: {
        card_pivots: [pivot(100, 1, 10), pivot(101, 9, 90)],
        card_pivots_filtered: [pivot(100, 1, 10)],
      },
      canEdit: true,
      want: [{ id: 100, columns: [10], removable: true }],
    },
    {
      name: "a board the user only views: no columns, not removable",
      card: {
        card_pivots: [pivot(100, 1, 10), pivot(101, 5, 50)],
        card_pivots_filtered: [pivot(100, 1, 10), pivot(101, 5, 50)],
      },
      canEdit: true,
      want: [
        { id: 100, columns: [10], removable: true },
        { id: 101, columns: null, removable: false },
      ],
    },
    {
      name: "the hidden column the card sits in stays pickable",
      card: { card_pivots: [pivot(100, 1, 11)], card_pivots_filtered: [pivot(100, 1, 11)] },
      canEdit: true,
      want: [{ id: 100, columns: [10, 11], removable: false }],
    },
    {
      name: "read-only panel",
      card: {
        card_pivots: [pivot(100, 1, 10), pivot(102, 2, 20)],
        card_pivots_filtered: [pivot(100, 1, 10), pivot(102, 2, 20)],
      },
      canEdit: false,
      want: [
        { id: 100, columns: null, removable: false },
        { id: 102, columns: null, removable: false },
      ],
    },
  ])("$name", ({ card, canEdit, want }) => {
    const rows = placementRows(card, editable, canEdit).map((row) => ({
      id: row.pivot.id,
      columns: row.columns ? row.columns.map((column) => column.id) : null,
      removable: row.removable,
    }));
    expect(rows).toEqual(want);
  });
});

describe("boardsToAdd", () => {
  it("offers edited boards without the task that have a visible column", () => {
    const card = { card_pivots: [pivot(100, 1, 10)], card_pivots_filtered: [pivot(100, 1, 10)] };
    expect(boardsToAdd(card, editable).map((entry) => entry.id)).toEqual([2]);
  });
  it("leaves out boards holding a placement the reader cannot see", () => {
    const card = {
      card_pivots: [pivot(100, 1, 10), pivot(101, 2, 20)],
      card_pivots_filtered: [pivot(100, 1, 10)],
    };
    expect(boardsToAdd(card, editable)).toEqual([]);
  });
});
