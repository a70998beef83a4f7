import { QueryClient } from "@tanstack/react-query";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import {
  applyServerCard,
  assembleCardUpdate,
  boardKeys,
  cardIndexOf,
  keysForCard,
  optimisticUpdate,
  patchCardEverywhere,
  restoreSnapshot,
  snapshotBoardQueries,
} from "./board";
import { itemMatches, makeTarget } from "./cards";
import { shouldReportCacheError } from "./queryClient";
import { ApiError } from "../api/errors";

const item = (id: number, title = `card ${id}`, extra: Record<string, unknown> = {}) => ({
  card_id: id,
  card: { id, uuid: `u-${id}`, title, ...extra },
});
interface Board {
  pipelines: { id: number; cards: { data: ReturnType<typeof item>[]; total: number } }[];
}
const board = (...ids: number[]): Board => ({
  pipelines: [
    { id: 1, cards: { data: ids.map((id) => item(id)), total: ids.length } },
    { id: 2, cards: { data: [], total: 0 } },
  ],
});

let client: QueryClient;
let events: Record<string, unknown>[];
const onCard = (event: Event) => events.push((event as CustomEvent<Record<string, unknown>>).detail);
beforeEach(() => {
  client = new QueryClient();
  events = [];
  window.addEventListener("card-updated", onCard);
});
afterEach(() => window.removeEventListener("card-updated", onCard));

describe("card identity", () => {
  it.each([
    [{ id: " 5 " }, true],
    [{ card_id: 5 }, true],
    [{ card: { uuid: "u-5" } }, true],
    [{ uuid: "undefined", card: { id: "null" } }, false],
    [{ id: "" }, false],
    [{ id: 6 }, false],
  ])("%j matches card 5: %s", (candidate, expected) =>
    expect(itemMatches(candidate, makeTarget(5, "u-5"))).toBe(expected),
  );
  it("does not match through an empty wanted uuid", () =>
    expect(itemMatches({ uuid: "" }, makeTarget(5, ""))).toBe(false));
});

describe("card index", () => {
  it("indexes existing entries, follows updates and forgets removed keys", () => {
    client.setQueryData(["environment-board", "1", "a"], board(1, 2));
    client.setQueryData(["chats"], [{ id: 1 }]);
    cardIndexOf(client);
    client.setQueryData(["environment-board", "1", "b"], board(2));
    expect(keysForCard(client, 2, "environment-board")).toEqual([
      ["environment-board", "1", "a"],
      ["environment-board", "1", "b"],
    ]);
    client.setQueryData(["environment-board", "1", "a"], board(1));
    expect(keysForCard(client, 2, "environment-board")).toEqual([["environment-board", "1", "b"]]);
    client.removeQueries({ queryKey: ["environment-board", "1", "b"] });
    expect(keysForCard(client, 2, "environment-board")).toEqual([]);
    expect(keysForCard(client, 1, "environment-board")).toEqual([["environment-board", "1", "a"]]);
  });
});

describe("patchCardEverywhere", () => {
  it("patches a card in two boards and keeps every unrelated object", () => {
    client.setQueryData(["environment-board", "1", "f1"], board(1, 2));
    client.setQueryData(["environment-board", "1", "f2"], { columns: [{ id: 1, cards: [item(2)] }] });
    client.setQueryData(["environment-board", "9"], board(3));
    client.setQueryData(["pipeline-cards-by-column", "1", "1"], {
      pages: [{ cards: [item(2)] }, { cards: [item(4)] }],
    });
    client.setQueryData(["pipelines-cards", "1"], {
      pages: [{ pipelines: [{ cards: { data: [item(5)] } }] }],
    });
    client.setQueryData(["cardDataV2", "2"], { card: { id: 2, title: "old", comments_count: 3 } });
    cardIndexOf(client);
    const before = {
      f1: client.getQueryData<Board>(["environment-board", "1", "f1"])!,
      other: client.getQueryData(["environment-board", "9"]),
      byColumn: client.getQueryData<{ pages: unknown[] }>(["pipeline-cards-by-column", "1", "1"])!,
      pipelines: client.getQueryData(["pipelines-cards", "1"]),
    };
    patchCardEverywhere(client, { id: 2 }, (card) => ({ ...card, title: "new" }));

    const f1 = client.getQueryData<Board>(["environment-board", "1", "f1"])!;
    expect(f1).not.toBe(before.f1);
    expect(f1.pipelines[0]!.cards.data[0]).toBe(before.f1.pipelines[0]!.cards.data[0]);
    expect(f1.pipelines[0]!.cards.data[1]!.card.title).toBe("new");
    expect(f1.pipelines[1]).toBe(before.f1.pipelines[1]);
    expect(client.getQueryData(["environment-board", "1", "f2"])).toEqual({
      columns: [{ id: 1, cards: [item(2, "new")] }],
    });
    expect(client.getQueryData(["environment-board", "9"])).toBe(before.other);
    expect(client.getQueryData(["pipelines-cards", "1"])).toBe(before.pipelines);
    const byColumn = client.getQueryData<{ pages: unknown[] }>(["pipeline-cards-by-column", "1", "1"])!;
    expect(byColumn.pages[1]).toBe(before.byColumn.pages[1]);
    expect(client.getQueryData(["cardDataV2", "2"])).toEqual({
      card: { id: 2, title: "new", comments_count: 3 },
    });
    expect(events).toEqual([{ card_id: "2", title: "new", comments_count: 3 }]);
  });

  it("never creates entries and still patches details of a card in no board", () => {
    client.setQueryData(["cardDataV2", "8"], { card: { id: 8, title: "x" } });
    patchCardEverywhere(client, { id: 8 }, (card) => ({ ...card, priority: "high" }));
    expect(client.getQueryCache().getAll()).toHaveLength(1);
    expect(events).toEqual([{ card_id: "8", priority: "high", title: "x" }]);
  });

  it("treats a missing card as an empty object", () => {
    client.setQueryData(["environment-board", "1"], [{ id: 1, cards: [{ card_id: 3 }] }]);
    patchCardEverywhere(client, { id: 3 }, (card) => ({ ...card, title: "t" }));
    expect(client.getQueryData(["environment-board", "1"])).toEqual([
      { id: 1, cards: [{ card_id: 3, card: { title: "t" } }] },
    ]);
  });
});

describe("assembleCardUpdate", () => {
  it("takes texts from the updater first, counters from the board first, and leaves out the undefined", () => {
    const partial = assembleCardUpdate(
      makeTarget(null),
      { id: 4, title: "board", comments_count: 1, inputs: [1], responsable: "b" },
      { id: 4, title: "details", comments_count: 9, notes_count: 2, label_cards_active: ["d"] },
      { title: "mine", comments_count: 7, inputs: [2] },
    );
    expect(partial).toEqual({
      card_id: 4,
      title: "mine",
      comments_count: 1,
      notes_count: 2,
      inputs: [1],
      responsable: "b",
      label_cards_active: ["d"],
    });
  });
  it("sends the updater's inputs as partial_inputs without a board card", () => {
    expect(assembleCardUpdate(makeTarget(1), null, null, { inputs: [3] })).toEqual({
      card_id: "1",
      partial_inputs: [3],
    });
  });
});

describe("applyServerCard", () => {
  it("keeps the cached counters and a non-empty cached content", () => {
    client.setQueryData(["environment-board", "1"], {
      pipelines: [{ cards: [item(5, "old", { comments_count: 4, content: "body" })] }],
    });
    client.setQueryData(["cardDataV2", "5"], {
      card: { id: 5, uuid: "u-5", title: "old", subtasks_count: 2 },
    });
    applyServerCard(client, {
      card: {
        id: 5,
        uuid: "u-5",
        title: "server",
        comments_count: 0,
        subtasks_count: 0,
        content: null,
        last_annex: null,
      },
    });
    expect(client.getQueryData(["environment-board", "1"])).toEqual({
      pipelines: [{ cards: [item(5, "server", { comments_count: 4, content: "body" })] }],
    });
    expect(client.getQueryData(["cardDataV2", "5"])).toEqual({
      card: { id: 5, uuid: "u-5", title: "server", subtasks_count: 2, content: null },
    });
    expect(events).toEqual([]);
  });
  it.each([[{}], [{ card: {} }], [null]])("ignores a payload without an id: %j", (payload) => {
    client.setQueryData(["environment-board", "1"], board(1));
    const before = client.getQueryData(["environment-board", "1"]);
    applyServerCard(client, payload);
    expect(client.getQueryData(["environment-board", "1"])).toBe(before);
  });
});

describe("optimistic updates", () => {
  it("restores the snapshot on failure and invalidates", async () => {
    client.setQueryData(["environment-board", "1"], board(1));
    const before = client.getQueryData(["environment-board", "1"]);
    const invalidate = vi.fn(() => Promise.resolve());
    await expect(
      optimisticUpdate(client, {
        patch: () => patchCardEverywhere(client, { id: 1 }, (c) => ({ ...c, title: "x" })),
        request: () => Promise.reject(new Error("refused")),
        invalidate,
      }),
    ).rejects.toThrow("refused");
    expect(client.getQueryData(["environment-board", "1"])).toEqual(before);
    expect(invalidate).toHaveBeenCalledTimes(1);
  });

  it("a cancelled fetch does not overwrite a later patch", async () => {
    let answer: (value: unknown) => void = () => undefined;
    client.setQueryData(["environment-board", "1"], board(1));
    const fetching = client
      .query({ queryKey: ["environment-board", "1"], queryFn: () => new Promise((r) => (answer = r)) })
      .catch(() => null);
    await optimisticUpdate(client, {
      patch: () => patchCardEverywhere(client, { id: 1 }, (c) => ({ ...c, title: "patched" })),
      request: () => {
        answer(board(1));
        return Promise.resolve("ok");
      },
      invalidate: () => Promise.resolve(),
    });
    await fetching;
    const data = client.getQueryData<Board>(["environment-board", "1"])!;
    expect(data.pipelines[0]!.cards.data[0]!.card.title).toBe("patched");
  });

  it("snapshots the board keys without duplicates and restores them", () => {
    expect(boardKeys([["cardDataV2"], ["x"]])).toHaveLength(6);
    client.setQueryData(["cardHistory", "1"], [1]);
    const snapshot = snapshotBoardQueries(client);
    client.setQueryData(["cardHistory", "1"], [2]);
    restoreSnapshot(client, snapshot);
    expect(client.getQueryData(["cardHistory", "1"])).toEqual([1]);
  });
});

describe("cache error reporting", () => {
  const reported = new ApiError("x", "GET", "u");
  reported.reported = true;
  it.each([
    [reported, false],
    [new ApiError("x", "GET", "u"), true],
    [{ status: 403, message: "no" }, false],
    [{ error: "no" }, false],
    [new Error("plain js error"), true],
    [new TypeError("bug"), true],
  ])("%#", (error, expected) => expect(shouldReportCacheError(error)).toBe(expected));
});
