import { QueryClient } from "@tanstack/react-query";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { workspaceKeys } from "../api/keys";
import { boardColumns, columnCards, columnTotal } from "../model/columnCache";

const api = vi.hoisted(() => ({ createCard: vi.fn(), moveCard: vi.fn(), deleteCard: vi.fn() }));
vi.mock("../api/cardApi", () => ({ cardApi: api }));
vi.mock("sonner", () => ({ toast: { error: vi.fn(), success: vi.fn() } }));
const { toast } = await import("sonner");
const { createCardInline, moveCard } = await import("./actions");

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
      { id: 1, cards: { data: [item(10), item(11)], total: 2 } },
      { id: 2, cards: { data: [item(20)], total: 1 } },
    ],
  });
  const ctx = { client, t: (text: string) => text, environmentId: 7, enterpriseId: 3, user: { id: 5 } };
  return { client, ctx };
}

const column = (client: QueryClient, id: number) =>
  boardColumns(client.getQueryData(key)).find((entry) => (entry as { id: number }).id === id);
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
    await moveCard(ctx, temp, 1, 2, 1);
    expect(api.moveCard).not.toHaveBeenCalled();
    expect(ids(client, 2)).toHaveLength(2);
    answer({ card: { id: 99, uuid: "u-99" }, card_id: 99, card_pivot_id: 199 });
    await done;
    expect(api.moveCard).toHaveBeenCalledWith({ pipeline_id: 2, to_position: 1, card_pivots_id: 199 });
    expect(ids(client, 2)).toEqual([20, 99]);
  });
});

describe("moving a card", () => {
  it("patches at once and puts everything back with the message when refused", async () => {
    const { client, ctx } = setup();
    const before = client.getQueryData(key);
    let refuse: (reason: unknown) => void = () => undefined;
    api.moveCard.mockReturnValue(new Promise((_, reject) => (refuse = reject)));
    const done = moveCard(ctx, item(10), 1, 2, 0);
    await vi.waitFor(() => expect(ids(client, 2)).toEqual([10, 20]));
    expect(columnTotal(column(client, 1))).toBe(1);
    refuse({ status: 422, message: "no" });
    await done;
    expect(client.getQueryData(key)).toEqual(before);
    expect(toast.error).toHaveBeenCalledWith("board_move_failed");
  });
});
