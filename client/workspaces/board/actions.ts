/**
 * The board's writes. Card moves lie over the board as pending moves until they settle;
 * other changes are made at once in the cached copies and, on failure, only what they
 * changed is put back.
 */
import type { QueryClient, QueryKey } from "@tanstack/react-query";
import { toast } from "@/ui/toast";
import { z } from "zod/mini";
import { statusOf } from "@/core/api/errors";
import { applyServerCard, optimisticUpdate } from "@/core/query/board";
import { makeTarget } from "@/core/query/cards";
import { cardApi } from "../api/cardApi";
import { isTemporaryCard, requestId } from "../model/card";
import {
  columnHolding,
  findItem,
  insertIntoColumn,
  removeFromColumn,
  replaceInColumn,
  targetOfItem,
  type Anchor,
  type BoardColumnData,
  type BoardData,
} from "../model/columnCache";
import { cardSchema, pipelineSchema, type Card, type Pipeline, type Placement } from "../model/records";
import { emitCardEvent } from "../events/windowEvents";
import { pendingMovesOf } from "./pendingMoves";

const isObject = (value: unknown): value is { [field: string]: unknown } =>
  value !== null && typeof value === "object" && !Array.isArray(value);

/** The creation answer: `{card, card_id, card_pivot_id}`, the card possibly wrapped once more. */
const creationAnswerSchema = z.looseObject({
  card: z.nullish(z.looseObject({ card: z.optional(z.unknown()) })),
  card_id: z.nullish(z.union([z.number(), z.string()])),
  card_pivot_id: z.nullish(z.union([z.number(), z.string()])),
});

type T = (key: string) => string;

export interface BoardActionContext {
  client: QueryClient;
  t: T;
  environmentId: number;
  enterpriseId: number;
  user: { id: number; name?: string } | null;
}

/** Moves remembered while a card is still being created, by client key. */
const rememberedMoves = new Map<string, { toColumn: number; anchor: Anchor }>();

/** The move requests of each card, one after another. */
const cardChains = new Map<string, Promise<void>>();

function withColumn(item: Placement, columnId: number): Placement {
  return { ...item, pipeline_id: columnId, card: { ...item.card, pipeline_id: columnId } };
}

type DetailsData = { card: Card; [field: string]: unknown };

/** Points the card's detail copies at the new column; returns what puts back just that card. */
function moveDetails(client: QueryClient, cardId: unknown, columnId: number): () => void {
  const before: { key: QueryKey; card: Card }[] = [];
  for (const [key, data] of client.getQueriesData<DetailsData>({ queryKey: ["cardDataV2"] })) {
    if (!data?.card || String(data.card.id) !== String(cardId)) continue;
    const card = data.card;
    before.push({ key, card });
    const repoint = (list: Card["card_pivots"]) =>
      list?.map((pivot) => ({ ...pivot, pipeline_id: columnId }));
    client.setQueryData<DetailsData>(key, {
      ...data,
      card: {
        ...card,
        pipeline_id: columnId,
        card_pivots: repoint(card.card_pivots),
        card_pivots_filtered: repoint(card.card_pivots_filtered),
      },
    });
  }
  return () => {
    for (const { key, card } of before) {
      const now = client.getQueryData<DetailsData>(key);
      if (!now?.card) continue;
      client.setQueryData<DetailsData>(key, {
        ...now,
        card: {
          ...now.card,
          pipeline_id: card.pipeline_id,
          card_pivots: card.card_pivots,
          card_pivots_filtered: card.card_pivots_filtered,
        },
      });
    }
  };
}

const neighbourId = (value: Anchor["after"]) => {
  const id = requestId(value);
  return id === null ? null : id;
};

/**
 * Moves a card to `anchor` of a column (beside the neighbours the user saw, at their index).
 * The move lies over the board as a pending move until its request settles, so that no read
 * or push meanwhile takes the card back; the requests of one card go one after another. On
 * success the cached copies take the card's new place; on failure only
 * this move is taken away and "Erro ao mover card!" shows.
 */
export function moveCard(
  ctx: BoardActionContext,
  item: Placement,
  fromColumn: number,
  toColumn: number,
  anchor: Anchor & { index: number },
): Promise<void> {
  const { client, environmentId } = ctx;
  const target = targetOfItem(item);
  if (isTemporaryCard(item)) {
    // only remembered: sent once the card has its real ids
    removeFromColumn(client, environmentId, fromColumn, target);
    insertIntoColumn(client, environmentId, toColumn, withColumn(item, toColumn), anchor);
    if (typeof item.client_key === "string") rememberedMoves.set(item.client_key, { toColumn, anchor });
    return Promise.resolve();
  }
  const pivotId = requestId(item.card_pivot_id);
  if (pivotId === null) return Promise.resolve();
  const cardId = String(item.card_id);
  const moves = pendingMovesOf(client);
  const move = moves.add({ environmentId, cardId, item, toColumn, anchor });
  const undoDetails = moveDetails(client, item.card_id, toColumn);
  const send = async () => {
    try {
      const answer = await cardApi.moveCard({
        pipeline_id: toColumn,
        to_position: anchor.index,
        card_pivots_id: pivotId,
        after_card_id: neighbourId(anchor.after),
        before_card_id: neighbourId(anchor.before),
      });
      settleMove(ctx, item, fromColumn, toColumn, anchor);
      const card = parseCard(answer);
      if (card) applyServerCard(client, { card_id: card.id, card });
    } catch {
      if (moves.othersOf(move).length === 0) undoDetails();
      toast.error(ctx.t("board_move_failed"));
    } finally {
      moves.remove(move);
    }
  };
  const run = (cardChains.get(cardId) ?? Promise.resolve()).then(send);
  cardChains.set(cardId, run);
  void run.finally(() => {
    if (cardChains.get(cardId) === run) cardChains.delete(cardId);
  });
  return run;
}

function parseCard(answer: unknown): Card | null {
  const body = answer !== null && typeof answer === "object" ? (answer as { card?: unknown }) : {};
  const parsed = cardSchema.safeParse(body.card);
  return parsed.success ? parsed.data : null;
}

/**
 * A move the server took: reads begun before it are cancelled (their answers would not hold
 * it) and made again, and every cached copy takes the card's new place.
 */
function settleMove(
  ctx: BoardActionContext,
  item: Placement,
  fromColumn: number,
  toColumn: number,
  anchor: Anchor,
) {
  const { client, environmentId } = ctx;
  const env = String(environmentId);
  const target = targetOfItem(item);
  const reading =
    client.isFetching({ queryKey: ["environment-board", env] }) +
      client.isFetching({ queryKey: ["pipeline-cards-by-column", env] }) >
    0;
  void client.cancelQueries({ queryKey: ["environment-board", env] });
  void client.cancelQueries({ queryKey: ["pipeline-cards-by-column", env] });
  const current = findItem(client, environmentId, target) ?? item;
  const holding = columnHolding(client, environmentId, target);
  for (const column of new Set([String(fromColumn), holding, String(toColumn)]))
    if (column !== null) removeFromColumn(client, environmentId, column, target);
  insertIntoColumn(client, environmentId, toColumn, withColumn(current, toColumn), anchor);
  // The cache now holds the move, and its event's number came with the answer: only a read
  // that was cancelled above has to be made again.
  if (reading) void client.refetchQueries({ queryKey: ["environment-board", env], type: "active" });
  void client.invalidateQueries({ queryKey: ["cardDataV2"], refetchType: "none" });
}

/** Inline creation: an optimistic card with temporary ids until the server answers. */
export async function createCardInline(
  ctx: BoardActionContext,
  columnId: number,
  title: string,
  top: boolean,
): Promise<void> {
  const { client, environmentId, user } = ctx;
  const tempId = Date.now() + Math.random();
  const now = new Date().toISOString();
  const clientKey = `ck-${tempId}`;
  const item: Placement = {
    card_id: tempId,
    card_pivot_id: tempId,
    client_key: clientKey,
    pipeline_id: columnId,
    sort_card: 0,
    environment_id: environmentId,
    default_environment: environmentId,
    card: {
      id: tempId,
      uuid: `temp-${tempId}`,
      title,
      description: "",
      pipeline_id: columnId,
      created_at: now,
      updated_at: now,
      user_id: user?.id,
      responsable: [],
      label_cards_active: [],
      inputs: [],
      card_pivots: [
        { environment_id: environmentId, pipeline_id: columnId, default_environment: environmentId },
      ],
    },
  };
  insertIntoColumn(client, environmentId, columnId, item, top ? 0 : null);
  try {
    const answer = await cardApi.createCard({
      title,
      description: "",
      user_id: user?.id,
      pipeline_id: columnId,
      environment_id: environmentId,
      parent_card_id: null,
      checklist: 0,
      top,
      due_date: null,
      date: null,
      // a new task is not completed
      date_conclusion: null,
    });
    const body = creationAnswerSchema.parse(answer ?? {});
    const card = z
      .partial(cardSchema)
      .parse(body.card && "card" in body.card && body.card.card ? body.card.card : (body.card ?? {}));
    const realId = requestId(body.card_id ?? card.id);
    const pivotId = requestId(body.card_pivot_id);
    if (realId === null) throw new Error("creation answer without a card id");
    const temp = makeTarget(tempId, `temp-${tempId}`);
    const current = findItem(client, environmentId, temp);
    // the column moved on meanwhile (a remembered move)
    const pending = rememberedMoves.get(clientKey);
    rememberedMoves.delete(clientKey);
    const column = pending?.toColumn ?? columnId;
    if (findItem(client, environmentId, makeTarget(realId))) {
      // the pushed creation arrived first: keep that copy only
      removeFromColumn(client, environmentId, column, temp);
    } else {
      replaceInColumn(client, environmentId, column, temp, (old) => ({
        ...old,
        card_id: realId,
        card_pivot_id: pivotId ?? old.card_pivot_id,
        card: { ...old.card, ...card, id: realId, uuid: card.uuid ?? null },
      }));
    }
    emitCardEvent("card-updated", { card_id: realId, temp_id: tempId, uuid: card.uuid });
    toast.success(ctx.t("task_created_successfully"));
    if (pending && pivotId !== null && current) {
      const real = findItem(client, environmentId, makeTarget(realId));
      if (real)
        await moveCard(ctx, real, column, pending.toColumn, {
          ...pending.anchor,
          index: pending.anchor.index ?? 0,
        });
    }
  } catch {
    // only the optimistic card leaves, wherever it was moved meanwhile
    const temp = makeTarget(tempId, `temp-${tempId}`);
    const column = columnHolding(client, environmentId, temp);
    if (column !== null) removeFromColumn(client, environmentId, column, temp);
    rememberedMoves.delete(clientKey);
    toast.error(ctx.t("board_create_task_failed"));
  }
}

/** Deletion to the trash; the card leaves the board first and comes back on failure. */
export async function deleteCard(ctx: BoardActionContext, item: Placement, columnId: number): Promise<void> {
  const { client, environmentId } = ctx;
  const target = targetOfItem(item);
  const cardId = requestId(target.id);
  if (cardId === null) return;
  emitCardEvent("card-deleted", { card_id: cardId, pipeline_id: columnId });
  removeFromColumn(client, environmentId, columnId, target);
  try {
    await cardApi.deleteCard(cardId, true);
    toast.success(ctx.t("task_deleted_successfully"));
  } catch {
    toast.error(ctx.t("error_deleting_task"));
    insertIntoColumn(client, environmentId, columnId, item, 0);
    emitCardEvent("card-deleted-failed", { card: item, pipeline_id: columnId });
  }
}

// Columns

/** Changes the environment's cached boards' column lists. */
function editColumns(
  client: QueryClient,
  environmentId: number,
  edit: (columns: BoardColumnData[]) => BoardColumnData[],
) {
  for (const [key, data] of client.getQueriesData<BoardData>({
    queryKey: ["environment-board", String(environmentId)],
  })) {
    if (data && Array.isArray(data.pipelines))
      client.setQueryData<BoardData>(key, { ...data, pipelines: edit(data.pipelines) });
  }
}

/** Changes one column in every cached board. */
const editColumn = (
  client: QueryClient,
  environmentId: number,
  id: number,
  edit: (column: BoardColumnData) => BoardColumnData,
) =>
  editColumns(client, environmentId, (columns) =>
    columns.map((column) => (sameColumn(column, id) ? edit(column) : column)),
  );

const sameColumn = (column: Pipeline, id: number) => column.id === id;

export async function createColumn(
  ctx: BoardActionContext,
  draft: { name: string; color: string | null; photo: string | null },
): Promise<boolean> {
  const { client, environmentId, enterpriseId } = ctx;
  const now = Date.now();
  await client.cancelQueries({ queryKey: ["environment-board", String(environmentId)] });
  editColumns(client, environmentId, (columns) => [
    ...columns,
    {
      id: now,
      client_key: now,
      sort: Math.max(now, ...columns.map((column) => (column.sort ?? 0) + 1)),
      is_optimistic: true,
      hide: 0,
      only_responsable_card: 0,
      name: draft.name,
      color: draft.color,
      photo: draft.photo,
      cards: { data: [], total: 0, current_page: 1, last_page: 1 },
    },
  ]);
  try {
    const answer = await cardApi.createPipeline({
      name: draft.name,
      enterprise_id: enterpriseId,
      environment_id: environmentId,
      color: draft.color,
      hide: 0,
      photo: draft.photo,
    });
    const body = answer !== null && typeof answer === "object" ? (answer as { pipeline?: unknown }) : {};
    const created = z.partial(pipelineSchema).parse(body.pipeline ?? answer ?? {});
    editColumn(client, environmentId, now, (column) => ({
      ...column,
      ...created,
      id: created.id ?? column.id,
      sort: created.sort ?? column.sort,
      client_key: now,
      is_optimistic: false,
      cards: column.cards,
    }));
    toast.success(ctx.t("board_column_created"));
    return true;
  } catch {
    // only the optimistic column leaves
    editColumns(client, environmentId, (columns) => columns.filter((column) => !sameColumn(column, now)));
    toast.error(ctx.t("board_column_create_failed"));
    return false;
  } finally {
    void client.invalidateQueries({ queryKey: ["environment-board", String(environmentId)] });
    void client.invalidateQueries({ queryKey: ["pipelines-cards"] });
  }
}

function pipelineBody(ctx: BoardActionContext, column: Pipeline, change: Partial<Pipeline>) {
  return {
    name: column.name,
    sort: column.sort,
    color: column.color ?? null,
    photo: column.photo ?? null,
    enterprise_id: ctx.enterpriseId,
    environment_id: ctx.environmentId,
    ...change,
  };
}

/** Saves a new name (never an empty one). */
export async function renameColumn(ctx: BoardActionContext, column: Pipeline, name: string): Promise<void> {
  const id = requestId(column.id);
  if (id === null || name.trim() === "") return;
  editColumn(ctx.client, ctx.environmentId, id, (entry) => ({ ...entry, name }));
  try {
    await cardApi.updatePipeline(id, pipelineBody(ctx, column, { name }));
  } catch {
    toast.error(ctx.t("something_went_wrong"));
  }
  void ctx.client.invalidateQueries({ queryKey: ["environment-board", String(ctx.environmentId)] });
}

/** A colour (photo cleared) or an emoji (colour cleared); a failure puts back this column's own. */
export async function recolourColumn(
  ctx: BoardActionContext,
  column: Pipeline,
  choice: { color: string } | { photo: string },
): Promise<void> {
  const id = requestId(column.id);
  if (id === null) return;
  const change =
    "color" in choice ? { color: choice.color, photo: null } : { photo: choice.photo, color: null };
  const before = { color: column.color ?? null, photo: column.photo ?? null };
  editColumn(ctx.client, ctx.environmentId, id, (entry) => ({ ...entry, ...change }));
  try {
    await cardApi.updatePipeline(id, pipelineBody(ctx, column, change));
    toast.success(
      ctx.t("color" in choice ? "pipeline_color_updated_successfully" : "pipeline_icon_updated_successfully"),
    );
  } catch {
    editColumn(ctx.client, ctx.environmentId, id, (entry) => ({ ...entry, ...before }));
    toast.error(ctx.t("something_went_wrong"));
  }
}

export async function hideColumn(ctx: BoardActionContext, column: Pipeline): Promise<void> {
  const id = requestId(column.id);
  if (id === null) return;
  try {
    await cardApi.hidePipeline(id, 1);
    toast.success(ctx.t("pipeline_hidden_successfully"));
    editColumn(ctx.client, ctx.environmentId, id, (entry) => ({ ...entry, hide: 1 }));
  } catch {
    toast.error(ctx.t("something_went_wrong"));
  }
  const env = String(ctx.environmentId);
  for (const queryKey of [
    ["environment-board", env],
    ["pipeline-columns", env],
    ["pipeline-cards-by-column", env],
  ])
    void ctx.client.invalidateQueries({ queryKey });
}

export async function deleteColumn(ctx: BoardActionContext, column: Pipeline): Promise<void> {
  const id = requestId(column.id);
  if (id === null) return;
  const removed = new Map<string, { index: number; column: BoardColumnData }>();
  editColumns(ctx.client, ctx.environmentId, (columns) => {
    const index = columns.findIndex((entry) => sameColumn(entry, id));
    const found = columns[index];
    if (!found) return columns;
    removed.set(JSON.stringify(columns.map((entry) => entry.id)), { index, column: found });
    return columns.filter((entry) => !sameColumn(entry, id));
  });
  try {
    await cardApi.deletePipeline(id);
    toast.success(ctx.t("board_column_deleted"));
  } catch (error) {
    // the column comes back where it was, unless something brought it back already
    const back = [...removed.values()][0];
    if (back)
      editColumns(ctx.client, ctx.environmentId, (columns) => {
        if (columns.some((entry) => sameColumn(entry, id))) return columns;
        const next = [...columns];
        next.splice(Math.min(back.index, next.length), 0, back.column);
        return next;
      });
    toast.error(ctx.t(statusOf(error) === 422 ? "error_column_leads" : "board_column_delete_failed"));
  }
}

/** Reorder: the moved column to `sortIndex` of the full order, every `sort` renumbered. */
export async function reorderColumn(
  ctx: BoardActionContext,
  column: Pipeline,
  fullOrder: number[],
  sortIndex: number,
): Promise<boolean> {
  const id = requestId(column.id);
  if (id === null) return false;
  const order = fullOrder.filter((entry) => entry !== id);
  order.splice(sortIndex, 0, id);
  const sorts = new Map<number, number | null | undefined>();
  editColumns(ctx.client, ctx.environmentId, (columns) => {
    for (const entry of columns) if (!sorts.has(entry.id)) sorts.set(entry.id, entry.sort);
    return order
      .map((entry) => columns.find((candidate) => sameColumn(candidate, entry)))
      .filter((entry): entry is BoardColumnData => entry !== undefined)
      .map((entry, index) => ({ ...entry, sort: index }));
  });
  try {
    await cardApi.orderPipeline(id, {
      sort: sortIndex,
      enterprise_id: ctx.enterpriseId,
      environment_id: ctx.environmentId,
    });
    toast.success(ctx.t("board_column_reordered"));
    return true;
  } catch {
    // the columns take back the order they had; the board is read again for the rest
    editColumns(ctx.client, ctx.environmentId, (columns) =>
      columns.map((entry) => (sorts.has(entry.id) ? { ...entry, sort: sorts.get(entry.id) } : entry)),
    );
    void ctx.client.invalidateQueries({ queryKey: ["environment-board", String(ctx.environmentId)] });
    toast.error(ctx.t("board_column_reorder_failed"));
    return false;
  }
}

export type MoveDestination =
  { kind: "environment"; environmentId: number; pipelineId: number } | { kind: "task"; parentId: number };

/** Takes a card out of its parent's cached subtask list (a bare list or one under `data`). */
function leaveSubtaskList(client: QueryClient, parentId: number, cardId: number) {
  const keep = (entry: unknown) => !(isObject(entry) && String(entry.id ?? entry.card_id) === String(cardId));
  for (const [key, data] of client.getQueriesData({ queryKey: ["subtask", String(parentId)] })) {
    if (Array.isArray(data)) client.setQueryData(key, data.filter(keep));
    else if (isObject(data) && Array.isArray(data.data))
      client.setQueryData(key, { ...data, data: data.data.filter(keep) });
  }
}

const failureText = (error: unknown): string | null => {
  if (!isObject(error)) return null;
  for (const value of [error.message, error.error])
    if (typeof value === "string" && value.trim()) return value;
  return null;
};

/**
 * "Mover tarefa": to a column of another environment (a subtask through its own endpoint) or
 * under another task. Optimistically a subtask leaves its parent's list and the card's detail
 * copies take the new column; on failure they come back and the server's reason is shown.
 * Resolves true when the move was made.
 */
export async function moveTaskElsewhere(
  ctx: BoardActionContext,
  item: Placement,
  destination: MoveDestination,
): Promise<boolean> {
  const { client, environmentId, t } = ctx;
  const card = item.card;
  const cardId = requestId(card.id);
  if (cardId === null || isTemporaryCard(item)) return false;
  if (destination.kind === "task" && destination.parentId === cardId) {
    toast.error(t("board_task_move_failed"), { description: t("board_move_under_itself") });
    return false;
  }
  const target = makeTarget(cardId, card.uuid);
  const from =
    requestId(item.pipeline_id ?? card.pipeline_id) ??
    requestId(columnHolding(client, environmentId, target));
  const parentId = requestId(card.parent_card_id);
  const leavesBoard = destination.kind === "task" || destination.environmentId !== environmentId;
  try {
    await optimisticUpdate(client, {
      extraKeys: [["cardDataV2"], ["subtask"]],
      patch: () => {
        if (parentId !== null) leaveSubtaskList(client, parentId, cardId);
        if (destination.kind === "environment") moveDetails(client, cardId, destination.pipelineId);
      },
      request: () => {
        if (destination.kind === "task") return cardApi.moveUnderTask(cardId, destination.parentId);
        const body = {
          card_id: cardId,
          pipeline_id: destination.pipelineId,
          destination_environment_id: destination.environmentId,
          origin_environment_id: environmentId,
          options: { copy_data: true, copy_files: true },
        };
        return parentId !== null ? cardApi.moveSubtaskEnvironment(body) : cardApi.moveCardEnvironment(body);
      },
      applyResult: () => {
        if (from !== null && leavesBoard) removeFromColumn(client, environmentId, from, target);
      },
      onError: (error) =>
        toast.error(t("board_task_move_failed"), {
          description: failureText(error) ?? t("board_task_move_error"),
        }),
      invalidate: async () => {
        for (const queryKey of [["environment-board"], ["pipeline-cards-by-column"], ["subtask"]])
          await client.invalidateQueries({ queryKey });
      },
    });
  } catch {
    return false;
  }
  if (destination.kind === "task") {
    emitCardEvent("card-deleted", { card_id: cardId, pipeline_id: from });
    toast.success(t("task_move_successfully"));
  } else {
    emitCardEvent("card-moved-environment", {
      cardId,
      fromPipelineId: from,
      toPipelineId: destination.pipelineId,
    });
    toast.success(t("board_task_moved"));
  }
  return true;
}
