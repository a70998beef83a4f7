/**
 * What the environment channel's card events do to the cached data: every cached copy of
 * the card (boards under any filter, later column pages, details) is patched, and the
 * matching window event tells the open screens.
 */
import type { QueryClient, QueryKey } from "@tanstack/react-query";
import { patchCardEverywhere } from "../../core/query/board";
import { isRec, makeTarget, type CardTarget, type Rec } from "../../core/query/cards";
import { parseServerDate } from "../../core/shared/dates";
import { KEY_NAMES, workspaceKeys } from "../api/keys";
import { coverOf } from "../model/attachments";
import {
  columnHolding,
  findItem,
  insertIntoColumn,
  removeFromColumn,
  replaceInColumn,
} from "../model/columnCache";
import { emitCardEvent } from "./windowEvents";

export interface BoardEventContext {
  client: QueryClient;
  user: { id: number; name?: string; [field: string]: unknown } | null;
  /** True unless the user is "owner"/"complete_access" here or an enterprise admin or manager. */
  isMember: boolean;
  /** Shows the toast of an asynchronous clear that failed. */
  onClearFailed?: () => void;
}

/** An id as text, or null for anything that is not a number or a non-empty text. */
const idOf = (value: unknown): string | null =>
  typeof value === "number" || (typeof value === "string" && value.trim() !== "") ? String(value) : null;

const asList = (value: unknown): unknown[] | null => (Array.isArray(value) ? (value as unknown[]) : null);

const refreshRecurrenceAndInbox = (client: QueryClient) => {
  void client.invalidateQueries({ queryKey: KEY_NAMES.inbox });
  void client.invalidateQueries({ queryKey: ["recurrent-cards"] });
};

/** Whether a restricted event's card is hidden from this user. */
export function hiddenFromUser(payload: Rec, ctx: Pick<BoardEventContext, "user" | "isMember">): boolean {
  const visibility = isRec(payload.visibility) ? payload.visibility : null;
  if (!visibility || visibility.restricted !== true || !ctx.isMember) return false;
  const allowed = Array.isArray(visibility.allowed_user_ids) ? visibility.allowed_user_ids.map(String) : [];
  return ctx.user === null || !allowed.includes(String(ctx.user.id));
}

const cardOf = (payload: Rec): Rec => (isRec(payload.card) ? payload.card : {});

function targetOf(payload: Rec): CardTarget {
  const card = cardOf(payload);
  return makeTarget(payload.card_id ?? card.id, card.uuid);
}

/** A board item for a pushed card. */
function itemFor(card: Rec, pipelineId: unknown, environmentId: unknown, pivotId?: unknown): Rec {
  const pivots = Array.isArray(card.card_pivots) ? card.card_pivots.filter(isRec) : [];
  const pivot = pivots.find((entry) => String(entry.environment_id) === String(environmentId));
  return {
    card_id: card.id,
    card_pivot_id: pivotId ?? pivot?.id ?? card.card_pivot_id,
    pipeline_id: pipelineId,
    environment_id: environmentId,
    private: card.private,
    card,
  };
}

const refreshParent = (client: QueryClient, parent: unknown) => {
  const parentId = idOf(parent);
  if (parentId === null) return;
  void client.invalidateQueries({ queryKey: workspaceKeys.subtask(parentId) });
  void client.invalidateQueries({ queryKey: workspaceKeys.checklist(parentId) });
  for (const [key, data] of client.getQueriesData<Rec>({ queryKey: ["cardDataV2"] })) {
    if (isRec(data) && isRec(data.card) && idOf(data.card.id) === parentId)
      void client.invalidateQueries({ queryKey: key, refetchType: "active" });
  }
};

/** True when the pushed `updated_at` is older than the cached one (both parsed as dates). */
export function isStale(cached: unknown, incoming: unknown): boolean {
  const a = parseServerDate(cached);
  const b = parseServerDate(incoming);
  return a !== null && b !== null && b.getTime() < a.getTime();
}

const pick = (value: unknown, ...fields: string[]) => {
  for (const field of fields) {
    const found = field.split(".").reduce<unknown>((at, part) => (isRec(at) ? at[part] : undefined), value);
    if (found !== undefined && found !== null) return found;
  }
  return undefined;
};

const HISTORY_COUNTERS: Record<string, string> = {
  comment: "comments_count",
  subtask: "subtasks_count",
  note: "notes_count",
};

/** The card patch a history entry implies; null when it implies none. */
export function historyPatch(entry: Rec): Rec | null {
  const params = isRec(entry.params) ? entry.params : {};
  const field = typeof params.field === "string" ? params.field : "";
  const type = typeof entry.type === "string" ? entry.type : "";
  const value = params.new_value;
  const step = type === "add" || type === "created" ? 1 : type === "remove" ? -1 : 0;
  switch (field) {
    case "title":
      return { title: value };
    case "description":
      return { description: value ?? null };
    case "priority":
      return {
        priority: typeof value === "string" || typeof value === "number" ? String(value) || null : null,
      };
    case "due_date":
    case "email":
    case "phone":
    case "name":
      return { [field]: value ?? null };
    case "comment":
    case "subtask":
    case "note":
    case "checklist":
      return step === 0 && field !== "comment" ? null : { __counter: field, __step: step };
    case "content":
    case "custom_input":
      return {};
    default:
      return null;
  }
}

function counterUpdate(field: string, step: number): (card: Rec) => Rec {
  return (card) => {
    if (field === "checklist") {
      const summary = isRec(card.checklist_summary) ? card.checklist_summary : { done: 0, total: 0 };
      return {
        ...card,
        checklist_subtasks_count: Math.max(0, Number(card.checklist_subtasks_count ?? 0) + step),
        checklist_summary: { ...summary, total: Math.max(0, Number(summary.total ?? 0) + step) },
      };
    }
    const counter = HISTORY_COUNTERS[field] ?? "comments_count";
    return { ...card, [counter]: Math.max(0, Number(card[counter] ?? 0) + step) };
  };
}

/** The handlers of the environment channel, by event name (without the leading "."). */
/** Events of the environment channel that the board view binds itself, only while it shows. */
export const BOARD_VIEW_EVENTS = ["cards.batch-updated", "environment.updated", "environment.clear-failed"];

export function boardEventHandlers(ctx: BoardEventContext): Record<string, (payload: Rec) => void> {
  const { client } = ctx;
  const environmentOf = (payload: Rec) => payload.environment_id;

  return {
    "card.created": (payload) => {
      refreshRecurrenceAndInbox(client);
      if (hiddenFromUser(payload, ctx) || payload.pipeline_id === undefined || payload.pipeline_id === null)
        return;
      const card = cardOf(payload);
      if (card.parent_card_id !== null && card.parent_card_id !== undefined) {
        refreshParent(client, card.parent_card_id);
        return;
      }
      const position = payload.top === true ? 0 : null;
      insertIntoColumn(
        client,
        environmentOf(payload),
        payload.pipeline_id,
        itemFor(card, payload.pipeline_id, environmentOf(payload), payload.card_pivot_id),
        position,
      );
      emitCardEvent("card-created-remote", {
        pipeline_id: payload.pipeline_id,
        position: position ?? -1,
        card,
      });
    },

    "card.updated": (payload) => {
      refreshRecurrenceAndInbox(client);
      const target = targetOf(payload);
      if (target.id === null) return;
      const environmentId = environmentOf(payload);
      const column = idOf(payload.pipeline_id) ?? columnHolding(client, environmentId, target);
      if (hiddenFromUser(payload, ctx)) {
        if (column !== null) removeFromColumn(client, environmentId, column, target);
        emitCardEvent("card-deleted", { card_id: target.id, pipeline_id: column });
        return;
      }
      const card = cardOf(payload);
      if (card.parent_card_id !== null && card.parent_card_id !== undefined) {
        refreshParent(client, card.parent_card_id);
        if (typeof card.uuid === "string")
          void client.invalidateQueries({ queryKey: workspaceKeys.cardDataV2(card.uuid) });
        return;
      }
      if (column !== null)
        replaceInColumn(client, environmentId, column, target, (item) => {
          const cached = isRec(item.card) ? item.card : {};
          if (isStale(cached.updated_at, card.updated_at)) return item;
          return { ...item, card: { ...cached, ...card } };
        });
      if (typeof card.uuid === "string")
        void client.invalidateQueries({ queryKey: workspaceKeys.cardDataV2(card.uuid) });
      emitCardEvent("card-updated", { ...card, card_id: target.id });
    },

    "card.moved": (payload) => {
      refreshRecurrenceAndInbox(client);
      const target = targetOf(payload);
      if (target.id === null) return;
      const environmentId = environmentOf(payload);
      const from =
        idOf(pick(payload, "from.pipeline_id", "old_pipeline_id")) ??
        columnHolding(client, environmentId, target);
      const to = idOf(pick(payload, "to.pipeline_id", "new_pipeline_id"));
      if (hiddenFromUser(payload, ctx)) {
        for (const column of [from, to])
          if (column !== null) removeFromColumn(client, environmentId, column, target);
        emitCardEvent("card-deleted", { card_id: target.id, pipeline_id: from });
        return;
      }
      if (to === null) return;
      const cached = findItem(client, environmentId, target);
      const card = { ...(isRec(cached?.card) ? cached.card : {}), ...cardOf(payload), pipeline_id: to };
      if (from !== null) removeFromColumn(client, environmentId, from, target);
      removeFromColumn(client, environmentId, to, target);
      const position = pick(payload, "to.position");
      const item = { ...(cached ?? itemFor(card, to, environmentId)), pipeline_id: to, card };
      insertIntoColumn(client, environmentId, to, item, typeof position === "number" ? position : null);
      emitCardEvent("card-moved-remote", {
        card_id: target.id,
        old_pipeline_id: from,
        new_pipeline_id: to,
        position: typeof position === "number" ? position : -1,
        card,
      });
      void client.invalidateQueries({ queryKey: KEY_NAMES.cardDataV2, refetchType: "active" });
    },

    "card.deleted": (payload) => {
      refreshRecurrenceAndInbox(client);
      const target = targetOf(payload);
      if (target.id === null) return;
      if (payload.parent_card_id !== null && payload.parent_card_id !== undefined) {
        refreshParent(client, payload.parent_card_id);
        return;
      }
      const environmentId = environmentOf(payload);
      const column = idOf(payload.pipeline_id) ?? columnHolding(client, environmentId, target);
      if (column !== null) removeFromColumn(client, environmentId, column, target);
      emitCardEvent("card-deleted", { card_id: target.id, pipeline_id: column });
    },

    "comment.created": (payload) => {
      const cardId = payload.card_id;
      const comment = isRec(payload.comment) ? payload.comment : null;
      const key = workspaceKeys.cardComments(String(cardId));
      const commentId = comment?.id ?? comment?.comment_id;
      const list = asList(client.getQueryData(key));
      // a repeated delivery of the same comment is counted once
      if (list?.some((entry) => isRec(entry) && idOf(entry.id ?? entry.comment_id) === idOf(commentId)))
        return;
      if (list && comment) client.setQueryData(key, [...list, comment]);
      patchCardEverywhere(client, { id: cardId }, counterUpdate("comment", 1));
    },
    "comment.updated": (payload) => {
      const comment = isRec(payload.comment) ? payload.comment : null;
      const key = workspaceKeys.cardComments(String(payload.card_id));
      const list = asList(client.getQueryData(key));
      if (!comment || !Array.isArray(list)) return;
      client.setQueryData(
        key,
        list.map((entry) =>
          isRec(entry) && String(entry.id) === String(comment.id) ? { ...entry, ...comment } : entry,
        ),
      );
    },
    "comment.deleted": (payload) => {
      const key = workspaceKeys.cardComments(String(payload.card_id));
      const list = asList(client.getQueryData(key));
      const commentId = payload.comment_id ?? (isRec(payload.comment) ? payload.comment.id : undefined);
      if (!Array.isArray(list)) return;
      const next = list.filter((entry) => !(isRec(entry) && String(entry.id) === String(commentId)));
      if (next.length === list.length) return;
      client.setQueryData(key, next);
      patchCardEverywhere(client, { id: payload.card_id }, counterUpdate("comment", -1));
    },

    "card.history_appended": (payload) => {
      const entry = isRec(payload.entry) ? { ...payload.entry } : null;
      if (!entry) return;
      if (
        !entry.user &&
        entry.user_id !== undefined &&
        ctx.user &&
        String(ctx.user.id) === idOf(entry.user_id)
      )
        entry.user = ctx.user;
      const uuid = typeof payload.card_uuid === "string" ? payload.card_uuid : null;
      if (uuid) {
        const key = workspaceKeys.cardHistory(uuid);
        const list = asList(client.getQueryData(key));
        const entryId = entry.id ?? entry.history_id;
        if (
          Array.isArray(list) &&
          !list.some((item) => isRec(item) && String(item.id ?? item.history_id) === String(entryId))
        )
          client.setQueryData(key, [entry, ...list]);
      }
      const patch = historyPatch(entry);
      if (patch && Object.keys(patch).length > 0) {
        const counter = typeof patch.__counter === "string";
        const update = counter
          ? counterUpdate(String(patch.__counter), Number(patch.__step))
          : (card: Rec) => ({ ...card, ...patch });
        patchCardEverywhere(client, { id: payload.card_id, uuid }, update);
        // Field values go to the open screens as they are; counters were already moved in the caches.
        if (!counter) emitCardEvent("card-updated", { card_id: payload.card_id, ...patch });
      }
      const field = isRec(entry.params) ? entry.params.field : undefined;
      if ((field === "content" || field === "custom_input") && uuid)
        void client.invalidateQueries({ queryKey: workspaceKeys.cardDataV2(uuid) });
      if (field === "comment")
        void client.invalidateQueries({ queryKey: workspaceKeys.cardComments(String(payload.card_id)) });
      if (field === "note")
        void client.invalidateQueries({ queryKey: workspaceKeys.cardNotes(String(payload.card_id)) });
      if (field === "subtask")
        void client.invalidateQueries({ queryKey: workspaceKeys.subtask(String(payload.card_id)) });
      if (field === "checklist")
        void client.invalidateQueries({ queryKey: workspaceKeys.checklist(String(payload.card_id)) });
    },

    "input-card.created": (payload) => refetchInputs(client, payload.environment_id),
    "input-card.updated": (payload) => refetchInputs(client, payload.environment_id),
    "input-card.deleted": (payload) => refetchInputs(client, payload.environment_id),

    "card.annex.added": (payload) => applyAnnexEvent(client, "added", payload),
    "card.annex.deleted": (payload) => applyAnnexEvent(client, "deleted", payload),
    "card.annex.reordered": (payload) => applyAnnexEvent(client, "reordered", payload),

    "card.whatsapp.status": (payload) => {
      client.setQueryData(workspaceKeys.cardWpStatus(String(payload.card_id)), payload.status);
      if (payload.status === "valid" || payload.status === "first_message")
        void client.invalidateQueries({
          queryKey: ["whatsapp", "card-messages", payload.card_id],
          refetchType: "active",
        });
    },

    "cards.batch-updated": (payload) => emitCardEvent("cards-batch-updated", payload),
    "environment.updated": () => refreshBoards(client),
    "environment.clear-failed": () => {
      refreshBoards(client);
      ctx.onClearFailed?.();
    },
  };
}

export function refreshBoards(client: QueryClient): void {
  void client.invalidateQueries({ queryKey: KEY_NAMES.environmentBoard });
  void client.invalidateQueries({ queryKey: KEY_NAMES.pipelineCardsByColumn });
}

function refetchInputs(client: QueryClient, environmentId: unknown) {
  const env = String(environmentId);
  const keys: QueryKey[] = [
    ["environment"],
    ["inputs"],
    ["environment-board", env],
    ["pipeline-cards-by-column", env],
    ["pipelines-cards"],
    ["cardDataV2"],
  ];
  for (const queryKey of keys) void client.refetchQueries({ queryKey, type: "active" });
}

function applyAnnexEvent(client: QueryClient, kind: "added" | "deleted" | "reordered", raw: Rec) {
  const payload =
    !raw.card_uuid && isRec(raw.data) && (raw.data.card_uuid || raw.data.annex_uuid) ? raw.data : raw;
  const uuid = typeof payload.card_uuid === "string" ? payload.card_uuid : null;
  if (!uuid) return;
  const key = workspaceKeys.cardAttachments(uuid);
  const cached = client.getQueryData(key);
  let list: Rec[] | null = Array.isArray(cached) ? cached.filter(isRec) : null;
  if (list) {
    if (kind === "added" && isRec(payload.annex)) {
      const annex = payload.annex;
      if (!list.some((entry) => entry.uuid === annex.uuid)) list = [annex, ...list];
    } else if (kind === "deleted") {
      list = list.filter((entry) => entry.uuid !== payload.annex_uuid);
    } else if (kind === "reordered" && Array.isArray(payload.annexes)) {
      const ordered = payload.annexes.filter(
        (entry): entry is Rec => isRec(entry) && typeof entry.id === "number",
      );
      const ids = new Set(ordered.map((entry) => entry.id));
      list = [...ordered, ...list.filter((entry) => !ids.has(entry.id))];
    }
    client.setQueryData(key, list);
  }
  const count =
    kind === "reordered" && Array.isArray(payload.annexes)
      ? payload.annexes.length
      : typeof payload.attachments_count === "number"
        ? payload.attachments_count
        : list?.length;
  const last =
    isRec(payload.last_annex) && typeof payload.last_annex.url === "string"
      ? payload.last_annex
      : coverOf(list);
  patchCardEverywhere(client, { uuid }, (card) => {
    const keepsPreview =
      last === null &&
      isRec(card.last_annex) &&
      typeof card.last_annex.url === "string" &&
      card.last_annex.url.startsWith("blob:");
    return {
      ...card,
      ...(count !== undefined ? { attachments_count: count } : {}),
      ...(keepsPreview ? {} : { last_annex: last }),
    };
  });
}
