import { QueryClient } from "@tanstack/react-query";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { workspaceKeys } from "../api/keys";
import {
  columnCards,
  columnTotal,
  insertIntoColumn,
  removeFromColumn,
  type BoardData,
} from "../model/columnCache";
import { boardEventHandlers, historyPatch, isStale } from "./boardEvents";

const item = (id: number, extra: Record<string, unknown> = {}) => ({
  card_id: id,
  card_pivot_id: id + 1000,
  card: {
    id,
    uuid: `uuid-${id}`,
    title: `Card ${id}`,
    updated_at: "2026-03-01 10:00:00",
    comments_count: 1,
    ...extra,
  },
});
const column = (id: number, cards: unknown[], total = cards.length) => ({
  id,
  name: `C${id}`,
  cards: { data: cards, total },
});

const boardA = workspaceKeys.environmentBoard({ environmentId: 7 });
const boardB = workspaceKeys.environmentBoard({ environmentId: 7, search: "card" });
const otherBoard = workspaceKeys.environmentBoard({ environmentId: 8 });
const page2 = workspaceKeys.columnPages({ environmentId: 7 }, 2);
/** The later pages of column 2 under another search, whose board is not cached. */
const searchPage2 = workspaceKeys.columnPages({ environmentId: 7, search: "other" }, 2);
const laterPage = (cards: unknown[], total: number) => ({
  pages: [{ pipelineId: 2, cards, total, current_page: 2, last_page: 2, next_cursor: null, has_more: false }],
  pageParams: [{ page: 2, cursor: null }],
});
const laterIds = (client: QueryClient, key: readonly unknown[]) =>
  (client.getQueryData(key) as { pages: { cards: { card_id: number }[] }[] }).pages.flatMap((page) =>
    page.cards.map((c) => c.card_id),
  );

function fixture() {
  const client = new QueryClient();
  client.setQueryData(boardA, { pipelines: [column(1, [item(100), item(101)]), column(2, [item(200)], 3)] });
  client.setQueryData(boardB, { pipelines: [column(1, [item(100)]), column(2, [])] });
  client.setQueryData(otherBoard, { pipelines: [column(9, [item(900)])] });
  client.setQueryData(page2, laterPage([item(201), item(202)], 3));
  client.setQueryData(workspaceKeys.cardDataV2("uuid-100"), { card: item(100).card });
  return client;
}

const columnOf = (client: QueryClient, key: readonly unknown[], columnId: number) => {
  const found = client.getQueryData<BoardData>(key)?.pipelines.find((entry) => entry.id === columnId);
  if (!found) throw new Error(`no column ${columnId}`);
  return found;
};
const ids = (client: QueryClient, key: readonly unknown[], columnId: number) =>
  columnCards(columnOf(client, key, columnId)).map((entry) => entry.card_id);
const total = (client: QueryClient, key: readonly unknown[], columnId: number) =>
  columnTotal(columnOf(client, key, columnId));

let events: [string, unknown][] = [];
const listener = (event: Event) => events.push([event.type, (event as CustomEvent).detail]);
const NAMES = [
  "card-updated",
  "card-deleted",
  "card-created-remote",
  "card-moved-remote",
  "cards-batch-updated",
];

beforeEach(() => {
  events = [];
  for (const name of NAMES) window.addEventListener(name, listener);
});
afterEach(() => {
  for (const name of NAMES) window.removeEventListener(name, listener);
});

const handlers = (client: QueryClient, isMember = true, userId = 5) =>
  boardEventHandlers({ client, user: { id: userId, name: "Ana" }, isMember });

describe("column helpers", () => {
  it("inserts clamped, into the page that reaches the position, and never lowers a total below 0", () => {
    const client = fixture();
    insertIntoColumn(client, 7, 2, item(300), 99);
    expect(ids(client, boardA, 2)).toEqual([200]);
    expect(laterIds(client, page2)).toEqual([201, 202, 300]);
    expect(total(client, boardA, 2)).toBe(4);
    insertIntoColumn(client, 7, 2, item(301), -1);
    expect(ids(client, boardB, 2)).toEqual([300, 301]);
    const zero = new QueryClient();
    zero.setQueryData(boardA, { pipelines: [column(1, [item(1)], 0)] });
    removeFromColumn(zero, 7, 1, { id: "1", uuid: null });
    expect(total(zero, boardA, 1)).toBe(0);
  });

  it.each([
    [0, [9, 1, 2]],
    [1, [1, 9, 2]],
    [99, [1, 2, 9]],
    [-1, [1, 2, 9]],
    [null, [1, 2, 9]],
    [{ after: 1 }, [1, 9, 2]],
    [{ before: 1 }, [9, 1, 2]],
    [{ after: 404, before: 2, index: 0 }, [1, 9, 2]],
    [{ after: 404, before: 405, index: 0 }, [9, 1, 2]],
  ])("inserts at %j", (position, order) => {
    const client = new QueryClient();
    client.setQueryData(boardA, { pipelines: [column(1, [item(1), item(2)])] });
    insertIntoColumn(client, 7, 1, item(9), position);
    expect(ids(client, boardA, 1)).toEqual(order);
    expect(total(client, boardA, 1)).toBe(3);
  });

  it("places beside a neighbour on a later page, and leaves the pages of another search alone", () => {
    const client = fixture();
    client.setQueryData(searchPage2, laterPage([item(202)], 2));
    const other = client.getQueryData(searchPage2);
    insertIntoColumn(client, 7, 2, item(300), { after: 201 });
    expect(ids(client, boardA, 2)).toEqual([200]);
    expect(laterIds(client, page2)).toEqual([201, 300, 202]);
    expect(client.getQueryData(searchPage2)).toBe(other);
  });

  it("removes from the later pages, every page total down by one and never below 0", () => {
    const client = fixture();
    removeFromColumn(client, 7, 2, { id: "202", uuid: null });
    expect(laterIds(client, page2)).toEqual([201]);
    expect((client.getQueryData(page2) as { pages: { total: number }[] }).pages[0]?.total).toBe(2);
    const zero = new QueryClient();
    zero.setQueryData(page2, laterPage([item(5)], 0));
    removeFromColumn(zero, 7, 2, { id: "5", uuid: null });
    expect(zero.getQueryData(page2)).toEqual(laterPage([], 0));
  });

  it("does not insert a card the column already holds", () => {
    const client = fixture();
    const before = client.getQueryData(boardA);
    insertIntoColumn(client, 7, 2, item(202), 0);
    expect(client.getQueryData(boardA)).toBe(before);
  });
});

describe("environment channel events", () => {
  it("card.moved moves the card in every board of the environment; unrelated entries keep identity", () => {
    const client = fixture();
    const other = client.getQueryData(otherBoard);
    const page = client.getQueryData(page2);
    handlers(client)["card.moved"]?.({
      environment_id: 7,
      card_id: 100,
      from: { pipeline_id: 1 },
      to: { pipeline_id: 2, position: 0 },
      card: { id: 100, updated_at: "2026-03-02 10:00:00" },
    });
    expect(ids(client, boardA, 1)).toEqual([101]);
    expect(ids(client, boardA, 2)).toEqual([100, 200]);
    expect(ids(client, boardB, 1)).toEqual([]);
    expect(ids(client, boardB, 2)).toEqual([100]);
    expect(total(client, boardA, 1)).toBe(1);
    expect(total(client, boardA, 2)).toBe(4);
    expect(client.getQueryData(otherBoard)).toBe(other);
    expect(client.getQueryData(page2)).toBe(page);
    expect(events).toContainEqual([
      "card-moved-remote",
      expect.objectContaining({ card_id: "100", new_pipeline_id: "2" }),
    ]);
  });

  it("card.created inserts at the top or the end once, card.deleted removes it", () => {
    const client = fixture();
    const on = handlers(client);
    const created = {
      environment_id: 7,
      pipeline_id: 1,
      top: true,
      card: { id: 150, uuid: "uuid-150", card_pivots: [{ id: 77, environment_id: 7 }] },
    };
    on["card.created"]?.(created);
    on["card.created"]?.(created);
    expect(ids(client, boardA, 1)).toEqual([150, 100, 101]);
    expect(ids(client, boardB, 1)).toEqual([150, 100]);
    expect(total(client, boardA, 1)).toBe(3);
    on["card.created"]?.({ ...created, top: false, card: { id: 151 } });
    expect(ids(client, boardA, 1)).toEqual([150, 100, 101, 151]);
    on["card.deleted"]?.({ environment_id: 7, pipeline_id: 1, card_id: 150 });
    expect(ids(client, boardA, 1)).toEqual([100, 101, 151]);
    expect(events.map(([name]) => name)).toEqual([
      "card-created-remote",
      "card-created-remote",
      "card-created-remote",
      "card-deleted",
    ]);
  });

  it("card.updated overlays every copy unless the push is older", () => {
    const client = fixture();
    const on = handlers(client);
    on["card.updated"]?.({
      environment_id: 7,
      pipeline_id: 1,
      card: { id: 100, title: "Stale", updated_at: "2026-02-01T00:00:00Z" },
    });
    expect(columnCards(columnOf(client, boardA, 1))[0]?.card).toMatchObject({
      title: "Card 100",
    });
    on["card.updated"]?.({
      environment_id: 7,
      pipeline_id: 1,
      card: { id: 100, title: "Fresh", updated_at: "2026-03-05T00:00:00Z" },
    });
    for (const key of [boardA, boardB])
      expect(columnCards(columnOf(client, key, 1))[0]?.card).toMatchObject({
        title: "Fresh",
        comments_count: 1,
      });
  });

  it("a restricted card is removed for a member outside the allowed users only", () => {
    const payload = {
      environment_id: 7,
      pipeline_id: 1,
      card: { id: 100 },
      visibility: { restricted: true, allowed_user_ids: [9] },
    };
    const member = fixture();
    handlers(member)["card.updated"]?.(payload);
    expect(ids(member, boardA, 1)).toEqual([101]);
    const allowed = fixture();
    handlers(allowed, true, 9)["card.updated"]?.(payload);
    expect(ids(allowed, boardA, 1)).toEqual([100, 101]);
    const manager = fixture();
    handlers(manager, false)["card.updated"]?.(payload);
    expect(ids(manager, boardA, 1)).toEqual([100, 101]);
  });

  it("comments raise and lower the counter everywhere, not below 0, and only once per comment", () => {
    const client = fixture();
    client.setQueryData(workspaceKeys.cardComments("100"), [{ id: 1 }]);
    const on = handlers(client);
    on["comment.created"]?.({ card_id: 100, comment: { id: 2 } });
    on["comment.created"]?.({ card_id: 100, comment: { id: 2 } });
    expect(client.getQueryData(workspaceKeys.cardComments("100"))).toEqual([{ id: 1 }, { id: 2 }]);
    on["comment.deleted"]?.({ card_id: 100, comment_id: 2 });
    on["comment.deleted"]?.({ card_id: 100, comment_id: 1 });
    on["comment.deleted"]?.({ card_id: 100, comment_id: 1 });
    expect(
      client.getQueryData<{ card: { comments_count: number } }>(workspaceKeys.cardDataV2("uuid-100"))?.card
        .comments_count,
    ).toBe(0);
    expect(columnCards(columnOf(client, boardB, 1))[0]?.card).toMatchObject({
      comments_count: 0,
    });
  });

  it("an attachment event patches the count and cover but keeps an uploading preview", () => {
    const client = fixture();
    const on = handlers(client);
    on["card.annex.added"]?.({
      data: {
        card_uuid: "uuid-100",
        annex: { uuid: "a1" },
        attachments_count: 2,
        last_annex: { url: "https://x/a.png" },
      },
    });
    expect(columnCards(columnOf(client, boardA, 1))[0]?.card).toMatchObject({
      attachments_count: 2,
      last_annex: { url: "https://x/a.png" },
    });
    client.setQueryData(boardB, {
      pipelines: [column(1, [item(100, { last_annex: { url: "blob:local" } })])],
    });
    on["card.annex.deleted"]?.({
      card_uuid: "uuid-100",
      annex_uuid: "a1",
      attachments_count: 0,
      last_annex: null,
    });
    expect(columnCards(columnOf(client, boardB, 1))[0]?.card).toMatchObject({
      attachments_count: 0,
      last_annex: { url: "blob:local" },
    });
    expect(columnCards(columnOf(client, boardA, 1))[0]?.card).toMatchObject({
      last_annex: null,
    });
  });

  it("re-dispatches batch updates and refreshes the boards on environment events", () => {
    const client = fixture();
    const invalidate = vi.spyOn(client, "invalidateQueries");
    const onClearFailed = vi.fn();
    const on = boardEventHandlers({ client, user: null, isMember: true, onClearFailed });
    on["cards.batch-updated"]?.({ updates: [{ card_id: 1 }] });
    on["environment.clear-failed"]?.({});
    expect(events).toContainEqual(["cards-batch-updated", { updates: [{ card_id: 1 }] }]);
    expect(invalidate).toHaveBeenCalledWith({ queryKey: ["environment-board"] });
    expect(onClearFailed).toHaveBeenCalledOnce();
  });

  it.each(["card_model.created", "card_model.updated", "card_model.deleted"])(
    "%s makes the board's template menu read its templates again",
    (name) => {
      const client = fixture();
      const invalidate = vi.spyOn(client, "invalidateQueries");
      const on = boardEventHandlers({ client, user: null, isMember: true });
      on[name]?.({ model_id: 3, environment_id: 7 });
      on[name]?.({ model_id: 3 });
      expect(invalidate).toHaveBeenCalledTimes(1);
      expect(invalidate).toHaveBeenCalledWith({ queryKey: ["card-models", "7"] });
    },
  );
});

describe("history events", () => {
  it("prepend the entry once, patch every copy of the card and tell the board", () => {
    const client = fixture();
    const history = workspaceKeys.cardHistory("uuid-100");
    client.setQueryData(history, [{ id: 1, type: "update" }]);
    const on = handlers(client);
    const payload = {
      card_id: 100,
      card_uuid: "uuid-100",
      entry: { id: 2, type: "update", user_id: 5, params: { field: "title", new_value: "Renamed" } },
    };
    on["card.history_appended"]?.(payload);
    on["card.history_appended"]?.(payload);
    const list = client.getQueryData<{ id: number; user?: { name: string } }[]>(history);
    expect(list?.map((entry) => entry.id)).toEqual([2, 1]);
    expect(list?.[0]?.user?.name).toBe("Ana");
    for (const key of [boardA, boardB]) {
      const card = columnCards(columnOf(client, key, 1))[0]?.card as { title: string };
      expect(card.title).toBe("Renamed");
    }
    expect(events).toContainEqual(["card-updated", { card_id: 100, title: "Renamed" }]);
  });
});

describe("history patches", () => {
  it.each([
    [{ type: "update", params: { field: "title", new_value: "T" } }, { title: "T" }],
    [{ type: "update", params: { field: "priority", new_value: "" } }, { priority: null }],
    [{ type: "update", params: { field: "phone" } }, { phone: null }],
    [
      { type: "add", params: { field: "subtask" } },
      { __counter: "subtask", __step: 1 },
    ],
    [{ type: "update", params: { field: "subtask" } }, null],
    [
      { type: "remove", params: { field: "checklist" } },
      { __counter: "checklist", __step: -1 },
    ],
    [{ type: "x", params: { field: "content" } }, {}],
    [{ type: "x", params: { field: "label" } }, null],
  ])("%j gives %j", (entry, patch) => {
    expect(historyPatch(entry)).toEqual(patch);
  });

  it("compares update times as dates, whatever their format", () => {
    expect(isStale("2026-03-01 10:00:00", "2026-03-01T09:00:00")).toBe(true);
    expect(isStale("2026-03-01T10:00:00", "2026-03-01 11:00:00")).toBe(false);
    expect(isStale(null, "2026-03-01 11:00:00")).toBe(false);
  });
});
