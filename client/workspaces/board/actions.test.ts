import { QueryClient } from "@tanstack/react-query";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { workspaceKeys } from "../api/keys";
import { columnCards, columnTotal, type BoardData } from "../model/columnCache";

const api = vi.hoisted(() => ({
  createCard: vi.fn(),
  moveCard: vi.fn(),
  deleteCard: vi.fn(),
  moveCardEnvironment: vi.fn(),
  moveSubtaskEnvironment: vi.fn(),
  moveUnderTask: vi.fn(),
}));
vi.mock("../api/cardApi", () => ({ cardApi: api }));
vi.mock("@/ui/toast", () => ({ toast: { error: vi.fn(), success: vi.fn() } }));
const { toast } = await import("@/ui/toast");
const { createCardInline, moveCard, moveTaskElsewhere } = await import("./actions");
const { pendingMovesOf } = await import("./pendingMoves");
const { onCardEvent } = await import("../events/windowEvents");

const key = workspaceKeys.environmentBoard({ environmentId: 7 });
const item = (id: number) => ({
  card_id: id,
  card_pivot_id: id + 100,
  card: { id, uuid: `u-${id}`, title: `C${id}` },
});

function setup() {
  const client = new QueryClient();
  client.setQueryData(key, {
    pipelines: [
      { id: 1, name: "A", cards: { data: [item(10), item(11)], total: 2 } },
      { id: 2, name: "B", cards: { data: [item(20)], total: 1 } },
    ],
  });
  const ctx = { client, t: (text: string) => text, environmentId: 7, enterpriseId: 3, user: { id: 5 } };
  return { client, ctx };
}

const column = (client: QueryClient, id: number) => {
  const found = client.getQueryData<BoardData>(key)?.pipelines.find((entry) => entry.id === id);
  if (!found) throw new Error(`no column ${id}`);
  return found;
};
const ids = (client: QueryClient, id: number) =>
  columnCards(column(client, id)).map((entry) => entry.card_id);

beforeEach(() => vi.clearAllMocks());

describe("inline creation", () => {
  it("shows a temporary card at once and swaps in the real ids; a new task is not completed", async () => {
    const { client, ctx } = setup();
    let answer: (value: unknown) => void = () => undefined;
    api.createCard.mockReturnValue(new Promise((resolve) => (answer = resolve)));
    const done = createCardInline(ctx, 1, "Nova", true);
    const temp = columnCards(column(client, 1))[0];
    expect(temp?.client_key).toMatch(/^ck-/);
    expect((temp?.card as { uuid: string }).uuid).toMatch(/^temp-/);
    expect(columnTotal(column(client, 1))).toBe(3);
    expect(api.createCard.mock.calls[0]?.[0]).toMatchObject({
      title: "Nova",
      pipeline_id: 1,
      environment_id: 7,
      top: true,
      date_conclusion: null,
    });
    answer({ card: { id: 99, uuid: "u-99" }, card_id: 99, card_pivot_id: 199 });
    await done;
    expect(ids(client, 1)).toEqual([99, 10, 11]);
    expect(columnCards(column(client, 1))[0]).toMatchObject({
      card_pivot_id: 199,
      card: { id: 99, uuid: "u-99" },
    });
  });

  it("keeps one copy when the pushed creation arrived before the answer", async () => {
    const { client, ctx } = setup();
    api.createCard.mockImplementation(() => {
      const data = client.getQueryData<{ pipelines: { cards: { data: unknown[]; total: number } }[] }>(key);
      const first = data?.pipelines[0];
      if (data && first)
        client.setQueryData(key, {
          pipelines: [
            { ...first, cards: { data: [item(99), ...first.cards.data], total: first.cards.total + 1 } },
            data.pipelines[1],
          ],
        });
      return Promise.resolve({ card: { id: 99, uuid: "u-99" }, card_id: 99, card_pivot_id: 199 });
    });
    await createCardInline(ctx, 1, "Nova", true);
    expect(ids(client, 1)).toEqual([99, 10, 11]);
    expect(columnTotal(column(client, 1))).toBe(3);
  });

  it("removes the temporary card when the creation fails", async () => {
    const { client, ctx } = setup();
    api.createCard.mockRejectedValue({ status: 500, message: "x" });
    await createCardInline(ctx, 2, "Nova", false);
    expect(ids(client, 2)).toEqual([20]);
    expect(columnTotal(column(client, 2))).toBe(1);
    expect(toast.error).toHaveBeenCalledWith("board_create_task_failed");
  });

  it("sends a move made while creating only once the real ids are known", async () => {
    const { client, ctx } = setup();
    let answer: (value: unknown) => void = () => undefined;
    api.createCard.mockReturnValue(new Promise((resolve) => (answer = resolve)));
    api.moveCard.mockResolvedValue({ card: { id: 99 } });
    const done = createCardInline(ctx, 1, "Nova", true);
    const temp = columnCards(column(client, 1))[0];
    if (!temp) throw new Error("no temporary card");
    await moveCard(ctx, temp, 1, 2, { index: 1 });
    expect(api.moveCard).not.toHaveBeenCalled();
    expect(ids(client, 2)).toHaveLength(2);
    answer({ card: { id: 99, uuid: "u-99" }, card_id: 99, card_pivot_id: 199 });
    await done;
    expect(api.moveCard).toHaveBeenCalledWith({
      pipeline_id: 2,
      to_position: 1,
      card_pivots_id: 199,
      after_card_id: null,
      before_card_id: null,
    });
    expect(ids(client, 2)).toEqual([20, 99]);
  });
});

describe("moving a card", () => {
  it("lies over the cache while pending; refused, it leaves the cache as the server has it and says so", async () => {
    const { client, ctx } = setup();
    const before = client.getQueryData(key);
    let refuse: (reason: unknown) => void = () => undefined;
    api.moveCard.mockReturnValue(new Promise((_, reject) => (refuse = reject)));
    const done = moveCard(ctx, item(10), 1, 2, { index: 0, before: 20 });
    await vi.waitFor(() => expect(api.moveCard).toHaveBeenCalledTimes(1));
    expect(pendingMovesOf(client).list()).toMatchObject([{ cardId: "10", toColumn: 2 }]);
    expect(client.getQueryData(key)).toBe(before);
    refuse({ status: 422, message: "no" });
    await done;
    expect(pendingMovesOf(client).list()).toEqual([]);
    expect(client.getQueryData(key)).toBe(before);
    expect(toast.error).toHaveBeenCalledWith("board_move_failed");
  });

  it("taken by the server, the cached copies hold the card beside its neighbours", async () => {
    const { client, ctx } = setup();
    api.moveCard.mockResolvedValue({ card: { id: 10, uuid: "u-10", pipeline_id: 2, title: "Moved" } });
    await moveCard(ctx, item(10), 1, 2, { index: 1, after: 20 });
    expect(api.moveCard.mock.calls[0]?.[0]).toMatchObject({ after_card_id: 20, before_card_id: null });
    expect(ids(client, 1)).toEqual([11]);
    expect(ids(client, 2)).toEqual([20, 10]);
    expect([columnTotal(column(client, 1)), columnTotal(column(client, 2))]).toEqual([1, 2]);
    expect(columnCards(column(client, 2))[1]?.card).toMatchObject({ title: "Moved", pipeline_id: 2 });
    expect(pendingMovesOf(client).list()).toEqual([]);
  });
});

describe("moving a task elsewhere", () => {
  const detailKey = workspaceKeys.cardDataV2("u-10");
  const withDetails = () => {
    const { client, ctx } = setup();
    client.setQueryData(detailKey, {
      card: { id: 10, pipeline_id: 1, card_pivots: [{ id: 110, pipeline_id: 1 }] },
    });
    client.setQueryData(["subtask", "4"], { data: [{ id: 10 }, { id: 12 }] });
    return { client, ctx };
  };
  const subtask = { ...item(10), card: { ...item(10).card, parent_card_id: 4 } };

  it.each([
    {
      what: "a card to another environment",
      moving: item(10),
      destination: { kind: "environment" as const, environmentId: 8, pipelineId: 30 },
      call: "moveCardEnvironment" as const,
      event: "card-moved-environment",
      column1: [11],
    },
    {
      what: "a subtask to another environment, through its own endpoint",
      moving: subtask,
      destination: { kind: "environment" as const, environmentId: 8, pipelineId: 30 },
      call: "moveSubtaskEnvironment" as const,
      event: "card-moved-environment",
      column1: [11],
    },
    {
      what: "a card under another task",
      moving: item(10),
      destination: { kind: "task" as const, parentId: 20 },
      call: "moveUnderTask" as const,
      event: "card-deleted",
      column1: [11],
    },
  ])(
    "$what: sends, leaves the board and tells the window",
    async ({ moving, destination, call, event, column1 }) => {
      const { client, ctx } = withDetails();
      api[call].mockResolvedValue({ success: true });
      const heard = vi.fn();
      const stop = onCardEvent(event as "card-deleted", heard);
      expect(await moveTaskElsewhere(ctx, moving, destination)).toBe(true);
      stop();
      expect(api[call]).toHaveBeenCalledTimes(1);
      if (call !== "moveUnderTask")
        expect(api[call].mock.calls[0]?.[0]).toMatchObject({
          card_id: 10,
          pipeline_id: 30,
          destination_environment_id: 8,
          origin_environment_id: 7,
        });
      else expect(api.moveUnderTask).toHaveBeenCalledWith(10, 20);
      expect(heard).toHaveBeenCalledTimes(1);
      expect(ids(client, 1)).toEqual(column1);
    },
  );

  it("puts the subtask list and details back with the server's reason when refused", async () => {
    const { client, ctx } = withDetails();
    const before = { detail: client.getQueryData(detailKey), list: client.getQueryData(["subtask", "4"]) };
    let refuse: (reason: unknown) => void = () => undefined;
    api.moveSubtaskEnvironment.mockReturnValue(new Promise((_, reject) => (refuse = reject)));
    const done = moveTaskElsewhere(ctx, subtask, { kind: "environment", environmentId: 8, pipelineId: 30 });
    await vi.waitFor(() => expect(client.getQueryData(["subtask", "4"])).toEqual({ data: [{ id: 12 }] }));
    expect(client.getQueryData<{ card: { pipeline_id: number } }>(detailKey)?.card.pipeline_id).toBe(30);
    refuse({ status: 403, message: "Sem acesso ao destino" });
    expect(await done).toBe(false);
    expect(client.getQueryData(detailKey)).toEqual(before.detail);
    expect(client.getQueryData(["subtask", "4"])).toEqual(before.list);
    expect(ids(client, 1)).toEqual([10, 11]);
    expect(toast.error).toHaveBeenCalledWith("board_task_move_failed", {
      description: "Sem acesso ao destino",
    });
  });

  it("refuses a move under the card itself without a request", async () => {
    const { ctx } = withDetails();
    expect(await moveTaskElsewhere(ctx, item(10), { kind: "task", parentId: 10 })).toBe(false);
    expect(api.moveUnderTask).not.toHaveBeenCalled();
  });
});
