/** The board's writes: optimistic over the cached copies, restored on failure. */
import type { QueryClient } from "@tanstack/react-query";
import { toast } from "sonner";
import { statusOf } from "../../core/api/errors";
import {
  applyServerCard,
  optimisticUpdate,
  restoreSnapshot,
  snapshotBoardQueries,
} from "../../core/query/board";
import { isRec, makeTarget, type Rec } from "../../core/query/cards";
import { cardApi } from "../api/cardApi";
import { isTemporaryCard, requestId } from "../model/card";
import {
  columnHolding,
  findItem,
  insertIntoColumn,
  removeFromColumn,
  replaceInColumn,
} from "../model/columnCache";
import { emitCardEvent } from "../events/windowEvents";

type T = (key: string) => string;

export interface BoardActionContext {
  client: QueryClient;
  t: T;
  environmentId: number;
  enterpriseId: number;
  user: { id: number; name?: string } | null;
}

const targetOfItem = (item: Rec) =>
  makeTarget(
    item.card_id ?? (isRec(item.card) ? item.card.id : undefined),
    isRec(item.card) ? item.card.uuid : undefined,
  );

/** Moves remembered while a card is still being created, by client key. */
const pendingMoves = new Map<string, { toColumn: number; index: number }>();

const boardKey = (environmentId: number) => [["environment-board", String(environmentId)]];

function withColumn(item: Rec, columnId: number): Rec {
  const card = isRec(item.card) ? item.card : {};
  return { ...item, pipeline_id: columnId, card: { ...card, pipeline_id: columnId } };
}

/** Points the card's detail copies at the new column. */
function moveDetails(client: QueryClient, cardId: unknown, columnId: number) {
  for (const [key, data] of client.getQueriesData<Rec>({ queryKey: ["cardDataV2"] })) {
    if (!isRec(data) || !isRec(data.card) || String(data.card.id) !== String(cardId)) continue;
    const card = data.card;
    const repoint = (list: unknown): unknown =>
      Array.isArray(list)
        ? (list as unknown[]).map((pivot) => (isRec(pivot) ? { ...pivot, pipeline_id: columnId } : pivot))
        : list;
    client.setQueryData(key, {
      ...data,
      card: {
        ...card,
        pipeline_id: columnId,
        card_pivots: repoint(card.card_pivots),
        card_pivots_filtered: repoint(card.card_pivots_filtered),
      },
    });
  }
}

/** Cancel → snapshot → patch → send → apply the server card → mark stale; restore and tell on failure. */
export async function moveCard(
  ctx: BoardActionContext,
  item: Rec,
  fromColumn: number,
  toColumn: number,
  index: number,
): Promise<void> {
  const { client, environmentId } = ctx;
  const target = targetOfItem(item);
  if (isTemporaryCard(item)) {
    // only remembered: sent once the card has its real ids
    removeFromColumn(client, environmentId, fromColumn, target);
    insertIntoColumn(client, environmentId, toColumn, withColumn(item, toColumn), index);
    if (typeof item.client_key === "string") pendingMoves.set(item.client_key, { toColumn, index });
    return;
  }
  const pivotId = requestId(item.card_pivot_id);
  if (pivotId === null) return;
  await optimisticUpdate(client, {
    extraKeys: [],
    patch: () => {
      removeFromColumn(client, environmentId, fromColumn, target);
      insertIntoColumn(client, environmentId, toColumn, withColumn(item, toColumn), index);
      moveDetails(client, target.id, toColumn);
    },
    request: () => cardApi.moveCard({ pipeline_id: toColumn, to_position: index, card_pivots_id: pivotId }),
    applyResult: (answer) => {
      const card = isRec(answer) && isRec(answer.card) ? answer.card : null;
      if (card) applyServerCard(client, { card_id: card.id ?? target.id, card });
    },
    onError: () => toast.error(ctx.t("board_move_failed")),
    invalidate: async () => {
      for (const queryKey of [
        ["environment-board", String(environmentId)],
        ["pipeline-cards-by-column", String(environmentId), String(fromColumn)],
        ["pipeline-cards-by-column", String(environmentId), String(toColumn)],
        ["cardDataV2"],
      ])
        await client.invalidateQueries({ queryKey, refetchType: "none" });
    },
  }).catch(() => undefined);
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
  const item: Rec = {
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
  const snapshot = snapshotBoardQueries(client, boardKey(environmentId));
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
    const body = isRec(answer) ? answer : {};
    const card = isRec(body.card) ? (isRec(body.card.card) ? body.card.card : body.card) : {};
    const realId = requestId(body.card_id ?? card.id);
    const pivotId = requestId(body.card_pivot_id);
    if (realId === null) throw new Error("creation answer without a card id");
    const temp = makeTarget(tempId, `temp-${tempId}`);
    const current = findItem(client, environmentId, temp);
    // the column moved on meanwhile (a remembered move)
    const pending = pendingMoves.get(clientKey);
    pendingMoves.delete(clientKey);
    const column = pending?.toColumn ?? columnId;
    if (findItem(client, environmentId, makeTarget(realId))) {
      // the pushed creation arrived first: keep that copy only
      removeFromColumn(client, environmentId, column, temp);
    } else {
      replaceInColumn(client, environmentId, column, temp, (old) => ({
        ...old,
        card_id: realId,
        card_pivot_id: pivotId ?? old.card_pivot_id,
        card: { ...(isRec(old.card) ? old.card : {}), ...card, id: realId, uuid: card.uuid ?? null },
      }));
    }
    emitCardEvent("card-updated", { card_id: realId, temp_id: tempId, uuid: card.uuid });
    toast.success(ctx.t("task_created_successfully"));
    if (pending && pivotId !== null && current) {
      const real = findItem(client, environmentId, makeTarget(realId));
      if (real) await moveCard(ctx, real, column, pending.toColumn, pending.index);
    }
  } catch {
    restoreSnapshot(client, snapshot);
    pendingMoves.delete(clientKey);
    toast.error(ctx.t("board_create_task_failed"));
  }
}

/** Deletion to the trash; the card leaves the board first and comes back on failure. */
export async function deleteCard(ctx: BoardActionContext, item: Rec, columnId: number): Promise<void> {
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

function editColumns(client: QueryClient, environmentId: number, edit: (columns: Rec[]) => Rec[]) {
  for (const [key, data] of client.getQueriesData<{ pipelines: Rec[] }>({
    queryKey: ["environment-board", String(environmentId)],
  })) {
    if (isRec(data) && Array.isArray(data.pipelines))
      client.setQueryData(key, { ...data, pipelines: edit(data.pipelines) });
  }
}

const sameColumn = (column: Rec, id: number) => Number(column.id) === id;

export async function createColumn(
  ctx: BoardActionContext,
  draft: { name: string; color: string | null; photo: string | null },
): Promise<boolean> {
  const { client, environmentId, enterpriseId } = ctx;
  const now = Date.now();
  await client.cancelQueries({ queryKey: ["environment-board", String(environmentId)] });
  const snapshot = snapshotBoardQueries(client, boardKey(environmentId));
  editColumns(client, environmentId, (columns) => [
    ...columns,
    {
      id: now,
      client_key: now,
      sort: Math.max(now, ...columns.map((column) => Number(column.sort ?? 0) + 1)),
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
    const created = isRec(answer) && isRec(answer.pipeline) ? answer.pipeline : isRec(answer) ? answer : {};
    editColumns(client, environmentId, (columns) =>
      columns.map((column) =>
        sameColumn(column, now)
          ? {
              ...column,
              ...created,
              id: created.id ?? column.id,
              sort: created.sort ?? column.sort,
              client_key: now,
              is_optimistic: false,
              cards: column.cards,
            }
          : column,
      ),
    );
    toast.success(ctx.t("board_column_created"));
    return true;
  } catch {
    restoreSnapshot(client, snapshot);
    toast.error(ctx.t("board_column_create_failed"));
    return false;
  } finally {
    void client.invalidateQueries({ queryKey: ["environment-board", String(environmentId)] });
    void client.invalidateQueries({ queryKey: ["pipelines-cards"] });
  }
}

function pipelineBody(ctx: BoardActionContext, column: Rec, change: Rec): Rec {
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
export async function renameColumn(ctx: BoardActionContext, column: Rec, name: string): Promise<void> {
  const id = requestId(column.id);
  if (id === null || name.trim() === "") return;
  editColumns(ctx.client, ctx.environmentId, (columns) =>
    columns.map((entry) => (sameColumn(entry, id) ? { ...entry, name } : entry)),
  );
  try {
    await cardApi.updatePipeline(id, pipelineBody(ctx, column, { name }));
  } catch {
    toast.error(ctx.t("something_went_wrong"));
  }
  void ctx.client.invalidateQueries({ queryKey: ["environment-board", String(ctx.environmentId)] });
}

/** A colour (photo cleared) or an emoji (colour cleared). */
export async function recolourColumn(
  ctx: BoardActionContext,
  column: Rec,
  choice: { color: string } | { photo: string },
): Promise<void> {
  const id = requestId(column.id);
  if (id === null) return;
  const change =
    "color" in choice ? { color: choice.color, photo: null } : { photo: choice.photo, color: null };
  const snapshot = snapshotBoardQueries(ctx.client, boardKey(ctx.environmentId));
  editColumns(ctx.client, ctx.environmentId, (columns) =>
    columns.map((entry) => (sameColumn(entry, id) ? { ...entry, ...change } : entry)),
  );
  try {
    await cardApi.updatePipeline(id, pipelineBody(ctx, column, change));
    toast.success(
      ctx.t("color" in choice ? "pipeline_color_updated_successfully" : "pipeline_icon_updated_successfully"),
    );
  } catch {
    restoreSnapshot(ctx.client, snapshot);
    toast.error(ctx.t("something_went_wrong"));
  }
}

export async function hideColumn(ctx: BoardActionContext, column: Rec): Promise<void> {
  const id = requestId(column.id);
  if (id === null) return;
  try {
    await cardApi.hidePipeline(id, 1);
    toast.success(ctx.t("pipeline_hidden_successfully"));
    editColumns(ctx.client, ctx.environmentId, (columns) =>
      columns.map((entry) => (sameColumn(entry, id) ? { ...entry, hide: 1 } : entry)),
    );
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

export async function deleteColumn(ctx: BoardActionContext, column: Rec): Promise<void> {
  const id = requestId(column.id);
  if (id === null) return;
  const snapshot = snapshotBoardQueries(ctx.client, boardKey(ctx.environmentId));
  editColumns(ctx.client, ctx.environmentId, (columns) => columns.filter((entry) => !sameColumn(entry, id)));
  try {
    await cardApi.deletePipeline(id);
    toast.success(ctx.t("board_column_deleted"));
  } catch (error) {
    restoreSnapshot(ctx.client, snapshot);
    toast.error(ctx.t(statusOf(error) === 422 ? "error_column_leads" : "board_column_delete_failed"));
  }
}

/** Reorder: the moved column to `sortIndex` of the full order, every `sort` renumbered. */
export async function reorderColumn(
  ctx: BoardActionContext,
  column: Rec,
  fullOrder: number[],
  sortIndex: number,
): Promise<boolean> {
  const id = requestId(column.id);
  if (id === null) return false;
  const snapshot = snapshotBoardQueries(ctx.client, boardKey(ctx.environmentId));
  const order = fullOrder.filter((entry) => entry !== id);
  order.splice(sortIndex, 0, id);
  editColumns(ctx.client, ctx.environmentId, (columns) =>
    order
      .map((entry) => columns.find((candidate) => sameColumn(candidate, entry)))
      .filter(isRec)
      .map((entry, index) => ({ ...entry, sort: index })),
  );
  try {
    await cardApi.orderPipeline(id, {
      sort: sortIndex,
      enterprise_id: ctx.enterpriseId,
      environment_id: ctx.environmentId,
    });
    toast.success(ctx.t("board_column_reordered"));
    return true;
  } catch {
    restoreSnapshot(ctx.client, snapshot);
    toast.error(ctx.t("board_column_reorder_failed"));
    return false;
  }
}

export type MoveDestination =
  { kind: "environment"; environmentId: number; pipelineId: number } | { kind: "task"; parentId: number };

/** Takes a card out of its parent's cached subtask list (a bare list or one under `data`). */
function leaveSubtaskList(client: QueryClient, parentId: number, cardId: number) {
  const keep = (entry: unknown) => !(isRec(entry) && String(entry.id ?? entry.card_id) === String(cardId));
  for (const [key, data] of client.getQueriesData({ queryKey: ["subtask", String(parentId)] })) {
    if (Array.isArray(data)) client.setQueryData(key, data.filter(keep));
    else if (isRec(data) && Array.isArray(data.data))
      client.setQueryData(key, { ...data, data: data.data.filter(keep) });
  }
}

const failureText = (error: unknown): string | null => {
  if (!isRec(error)) return null;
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
  item: Rec,
  destination: MoveDestination,
): Promise<boolean> {
  const { client, environmentId, t } = ctx;
  const card = isRec(item.card) ? item.card : item;
  const cardId = requestId(card.id ?? item.card_id);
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
