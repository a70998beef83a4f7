/**
 * Pending card moves over the board: the overlay rules, and the move action end to end over a
 * real query cache with the move request held open (a deferred promise per request).
 */
import { QueryClient } from "@tanstack/react-query";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { workspaceKeys } from "../api/keys";
import type { BoardData } from "../model/columnCache";
import type { Placement } from "../model/records";
import { viewColumns, type ViewColumn } from "./boardData";
import { overlayMoves, pendingMovesOf, type PendingMove } from "./pendingMoves";

const moveRequests: {
  body: Record<string, unknown>;
  resolve: (value: unknown) => void;
  reject: (error: unknown) => void;
}[] = [];
vi.mock("../api/cardApi", () => ({
  cardApi: {
    moveCard: (body: Record<string, unknown>) =>
      new Promise((resolve, reject) => moveRequests.push({ body, resolve, reject })),
  },
}));
const toasts: string[] = [];
vi.mock("@/ui/toast", () => ({
  toast: { error: (text: string) => toasts.push(text), success: () => undefined },
}));

const { moveCard } = await import("./actions");

const item = (id: number, column: number): Placement => ({
  card_id: id,
  card_pivot_id: id + 100,
  pipeline_id: column,
  card: { id, uuid: `u-${id}`, title: `Card ${id}`, pipeline_id: column },
});
const board = (columns: Record<number, number[]>): BoardData => ({
  pipelines: Object.entries(columns).map(([id, cards]) => ({
    id: Number(id),
    name: `C${id}`,
    sort: Number(id),
    cards: { data: cards.map((card) => item(card, Number(id))), total: cards.length },
  })),
});
const shown = (columns: ViewColumn[]) =>
  Object.fromEntries(columns.map((view) => [view.id, view.items.map((entry) => entry.card_id)]));
const totals = (columns: ViewColumn[]) =>
  Object.fromEntries(columns.map((view) => [view.id, view.paging.total]));

const ENV = 7;
const move = (id: number, cardId: number, toColumn: number, anchor: PendingMove["anchor"]): PendingMove => ({
  id,
  environmentId: ENV,
  cardId: String(cardId),
  item: item(cardId, 0),
  toColumn,
  anchor,
});

describe("the overlay", () => {
  it.each([
    {
      name: "a move lies over a read that still has the card in its old place",
      server: { 1: [10, 11, 12], 2: [20, 21] },
      moves: [move(1, 10, 2, { after: 20, before: 21, index: 1 })],
      expected: { 1: [11, 12], 2: [20, 10, 21] },
      counts: { 1: 2, 2: 3 },
    },
    {
      name: "a read that already has the move changes nothing",
      server: { 1: [11, 12], 2: [20, 10, 21] },
      moves: [move(1, 10, 2, { after: 20, before: 21, index: 1 })],
      expected: { 1: [11, 12], 2: [20, 10, 21] },
      counts: { 1: 2, 2: 3 },
    },
    {
      name: "the neighbours win over the index when the list changed meanwhile",
      server: { 1: [10], 2: [30, 31, 20, 21] },
      moves: [move(1, 10, 2, { after: 20, before: 21, index: 1 })],
      expected: { 1: [], 2: [30, 31, 20, 10, 21] },
      counts: { 1: 0, 2: 5 },
    },
    {
      name: "two moves of one card: the later one wins",
      server: { 1: [10, 11], 2: [20] },
      moves: [move(1, 10, 2, { after: 20, index: 1 }), move(2, 10, 1, { after: 11, index: 1 })],
      expected: { 1: [11, 10], 2: [20] },
      counts: { 1: 2, 2: 1 },
    },
    {
      name: "moves of two cards both hold; a neighbour gone falls back to before, then to the index",
      server: { 1: [10, 11, 12], 2: [20] },
      moves: [move(1, 10, 2, { after: 99, before: 20, index: 1 }), move(2, 12, 2, { after: 98, index: 0 })],
      expected: { 1: [11], 2: [12, 10, 20] },
      counts: { 1: 1, 2: 3 },
    },
  ])("$name", ({ server, moves, expected, counts }) => {
    const columns = overlayMoves(viewColumns(board(server), []), moves, ENV);
    expect(shown(columns)).toEqual(expected);
    expect(totals(columns)).toEqual(counts);
  });

  it("moves of another environment, and no moves, leave the columns as they are", () => {
    const columns = viewColumns(board({ 1: [10], 2: [] }), []);
    expect(overlayMoves(columns, [], ENV)).toBe(columns);
    expect(overlayMoves(columns, [{ ...move(1, 10, 2, { index: 0 }), environmentId: 8 }], ENV)).toBe(columns);
  });
});

describe("moving a card", () => {
  let client: QueryClient;
  const key = workspaceKeys.environmentBoard({ environmentId: ENV });
  const ctx = () => ({ client, t: (text: string) => text, environmentId: ENV, enterpriseId: 1, user: null });
  const view = () =>
    overlayMoves(viewColumns(client.getQueryData<BoardData>(key), []), pendingMovesOf(client).list(), ENV);
  const settle = () => new Promise((done) => setTimeout(done, 0));

  beforeEach(() => {
    client = new QueryClient();
    client.setQueryData(key, board({ 1: [10, 11, 12], 2: [20, 21] }));
    moveRequests.length = 0;
    toasts.length = 0;
  });
  afterEach(() => client.clear());

  it("a board read landing while the move is in flight does not take the card back", async () => {
    const done = moveCard(ctx(), item(10, 1), 1, 2, { index: 1, after: 20, before: 21 });
    await settle();
    expect(moveRequests[0]?.body).toMatchObject({
      pipeline_id: 2,
      to_position: 1,
      card_pivots_id: 110,
      after_card_id: 20,
      before_card_id: 21,
    });
    client.setQueryData(key, board({ 1: [10, 11, 12, 13], 2: [20, 21] }));
    expect(shown(view())).toEqual({ 1: [11, 12, 13], 2: [20, 10, 21] });
    moveRequests[0]?.resolve({ card: { id: 10, uuid: "u-10", pipeline_id: 2 } });
    await done;
    expect(pendingMovesOf(client).list()).toEqual([]);
    // the cached copies now hold the move themselves
    expect(shown(view())).toEqual({ 1: [11, 12, 13], 2: [20, 10, 21] });
    expect(toasts).toEqual([]);
  });

  it("an earlier move failing after a later one succeeded takes back only its own card", async () => {
    const first = moveCard(ctx(), item(10, 1), 1, 2, { index: 0, before: 20 });
    const second = moveCard(ctx(), item(11, 1), 1, 2, { index: 2, after: 21 });
    await settle();
    moveRequests[1]?.resolve({ card: { id: 11, uuid: "u-11", pipeline_id: 2 } });
    await second;
    // meanwhile another user's change arrives
    client.setQueryData<BoardData>(key, (data) => ({
      pipelines: (data?.pipelines ?? []).map((column) =>
        column.id === 1
          ? { ...column, cards: { ...column.cards, data: [...column.cards.data, item(13, 1)] } }
          : column,
      ),
    }));
    moveRequests[0]?.reject(new Error("refused"));
    await first;
    expect(shown(view())).toEqual({ 1: [10, 12, 13], 2: [20, 21, 11] });
    expect(toasts).toEqual(["board_move_failed"]);
  });

  it("two moves of one card are sent one after the other, in drop order", async () => {
    const first = moveCard(ctx(), item(10, 1), 1, 2, { index: 0, before: 20 });
    const second = moveCard(ctx(), item(10, 2), 2, 1, { index: 2, after: 12 });
    await settle();
    expect(moveRequests).toHaveLength(1);
    expect(shown(view())).toEqual({ 1: [11, 12, 10], 2: [20, 21] });
    moveRequests[0]?.resolve({ card: { id: 10, uuid: "u-10", pipeline_id: 2 } });
    await first;
    await settle();
    expect(moveRequests).toHaveLength(2);
    expect(moveRequests[1]?.body).toMatchObject({ pipeline_id: 1, after_card_id: 12 });
    expect(shown(view())).toEqual({ 1: [11, 12, 10], 2: [20, 21] });
    moveRequests[1]?.resolve({ card: { id: 10, uuid: "u-10", pipeline_id: 1 } });
    await second;
    expect(shown(view())).toEqual({ 1: [11, 12, 10], 2: [20, 21] });
  });
});
