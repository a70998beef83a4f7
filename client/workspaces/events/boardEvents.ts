/**
 * What the environment channel's card events do to the cached data: every cached copy of
 * the card (boards under any filter, later column pages, details) is patched, and the
 * matching window event tells the open screens.
 */
import type { QueryClient, QueryKey } from "@tanstack/react-query";
import { z } from "zod/mini";
import { applyServerCard, patchCardEverywhere } from "@/core/query/board";
import { makeTarget, type CardTarget } from "@/core/query/cards";
import { parseServerDate } from "@/core/shared/dates";
import { KEY_NAMES, workspaceKeys } from "../api/keys";
import { coverOf } from "../model/attachments";
import {
  columnHolding,
  findItem,
  insertIntoColumn,
  removeFromColumn,
  replaceInColumn,
} from "../model/columnCache";
import {
  cardSchema,
  historyEntrySchema,
  type Card,
  type HistoryEntry,
  type Placement,
} from "../model/records";
import { emitCardEvent } from "./windowEvents";
import { cardModelsKey } from "../task/templates";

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

const isObject = (value: unknown): value is { [field: string]: unknown } =>
  value !== null && typeof value === "object" && !Array.isArray(value);

const idField = z.nullish(z.union([z.number(), z.string()]));

/** The fields of a pushed workspace event the handlers read; the rest travels on untouched. */
export const cardEventSchema = z.looseObject({
  environment_id: idField,
  pipeline_id: idField,
  card_id: idField,
  card_pivot_id: idField,
  parent_card_id: idField,
  card: z.nullish(z.partial(cardSchema)),
  top: z.nullish(z.boolean()),
  visibility: z.nullish(
    z.looseObject({ restricted: z.nullish(z.boolean()), allowed_user_ids: z.nullish(z.array(idField)) }),
  ),
  from: z.nullish(z.looseObject({ pipeline_id: idField })),
  to: z.nullish(z.looseObject({ pipeline_id: idField, position: z.nullish(z.number()) })),
  old_pipeline_id: idField,
  new_pipeline_id: idField,
  seq: z.nullish(z.number()),
});
export type CardEvent = z.infer<typeof cardEventSchema>;
type PartialCard = NonNullable<CardEvent["card"]>;

/** Whether a restricted event's card is hidden from this user. */
export function hiddenFromUser(
  payload: CardEvent,
  ctx: Pick<BoardEventContext, "user" | "isMember">,
): boolean {
  const visibility = payload.visibility;
  if (!visibility || visibility.restricted !== true || !ctx.isMember) return false;
  const allowed = (visibility.allowed_user_ids ?? []).map(String);
  return ctx.user === null || !allowed.includes(String(ctx.user.id));
}

const cardOf = (payload: CardEvent): PartialCard => payload.card ?? {};

function targetOf(payload: CardEvent): CardTarget {
  const card = cardOf(payload);
  return makeTarget(payload.card_id ?? card.id, card.uuid);
}

/** A board item for a pushed card. */
function itemFor(
  card: PartialCard,
  pipelineId: unknown,
  environmentId: unknown,
  pivotId?: unknown,
): Placement {
  const pivot = (card.card_pivots ?? []).find(
    (entry) => String(entry.environment_id) === String(environmentId),
  );
  const number = (value: unknown) => (typeof value === "number" ? value : Number(value));
  return {
    card_id: number(card.id),
    card_pivot_id: number(pivotId ?? pivot?.id),
    pipeline_id: number(pipelineId),
    environment_id: number(environmentId),
    private: card.private,
    card: { ...card, id: number(card.id) },
  };
}

const refreshParent = (client: QueryClient, parent: unknown) => {
  const parentId = idOf(parent);
  if (parentId === null) return;
  void client.invalidateQueries({ queryKey: workspaceKeys.subtask(parentId) });
  void client.invalidateQueries({ queryKey: workspaceKeys.checklist(parentId) });
  for (const [key, data] of client.getQueriesData<{ card?: Card }>({ queryKey: ["cardDataV2"] })) {
    if (data?.card && idOf(data.card.id) === parentId)
      void client.invalidateQueries({ queryKey: key, refetchType: "active" });
  }
};

/** True when the pushed `updated_at` is older than the cached one (both parsed as dates). */
export function isStale(cached: unknown, incoming: unknown): boolean {
  const a = parseServerDate(cached);
  const b = parseServerDate(incoming);
  return a !== null && b !== null && b.getTime() < a.getTime();
}

/** A change to a card's fields, or a counter step (`__counter`, `__step`). */
export type CardPatch = { [field: string]: unknown };

const HISTORY_COUNTERS: Record<string, string> = {
  comment: "comments_count",
  subtask: "subtasks_count",
  note: "notes_count",
};

/** The card patch a history entry implies; null when it implies none. */
export function historyPatch(entry: HistoryEntry): CardPatch | null {
  const field = entry.params?.field ?? "";
  const type = entry.type;
  const value = entry.params?.new_value;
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

function counterUpdate(
  field: string,
  step: number,
): (card: Record<string, unknown>) => Record<string, unknown> {
  return (card) => {
    if (field === "checklist") {
      const summary = isObject(card.checklist_summary) ? card.checklist_summary : { done: 0, total: 0 };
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

type Loose = { [field: string]: unknown };
export type BoardEventHandler = (payload: unknown) => void;

/** Reads a pushed card event; one that does not fit is reported and left alone. */
function readCardEvent(name: string, payload: unknown): CardEvent | null {
  const parsed = cardEventSchema.safeParse(payload);
  if (parsed.success) return parsed.data;
  console.warn(`[EnvironmentWS] ${name} ignored: ${parsed.error.issues[0]?.message ?? "invalid"}`);
  return null;
}

export function boardEventHandlers(ctx: BoardEventContext): Record<string, BoardEventHandler> {
  const { client } = ctx;
  const card =
    (name: string, handle: (payload: CardEvent) => void): BoardEventHandler =>
    (raw) => {
      const payload = readCardEvent(name, raw);
      if (payload) handle(payload);
    };
  const loose =
    (handle: (payload: Loose) => void): BoardEventHandler =>
    (raw) => {
      if (isObject(raw)) handle(raw);
    };

  return {
    "card.created": card("card.created", (payload) => {
      refreshRecurrenceAndInbox(client);
      if (hiddenFromUser(payload, ctx) || payload.pipeline_id === undefined || payload.pipeline_id === null)
        return;
      const pushed = cardOf(payload);
      if (pushed.parent_card_id !== null && pushed.parent_card_id !== undefined) {
        refreshParent(client, pushed.parent_card_id);
        return;
      }
      if (pushed.id === undefined) return;
      const position = payload.top === true ? 0 : null;
      insertIntoColumn(
        client,
        payload.environment_id,
        payload.pipeline_id,
        itemFor(pushed, payload.pipeline_id, payload.environment_id, payload.card_pivot_id),
        position,
      );
      emitCardEvent("card-created-remote", {
        pipeline_id: payload.pipeline_id,
        position: position ?? -1,
        card: pushed,
      });
    }),

    "card.updated": card("card.updated", (payload) => {
      refreshRecurrenceAndInbox(client);
      const target = targetOf(payload);
      if (target.id === null) return;
      const environmentId = payload.environment_id;
      const column = idOf(payload.pipeline_id) ?? columnHolding(client, environmentId, target);
      if (hiddenFromUser(payload, ctx)) {
        if (column !== null) removeFromColumn(client, environmentId, column, target);
        emitCardEvent("card-deleted", { card_id: target.id, pipeline_id: column });
        return;
      }
      const pushed = cardOf(payload);
      if (pushed.parent_card_id !== null && pushed.parent_card_id !== undefined) {
        refreshParent(client, pushed.parent_card_id);
        if (typeof pushed.uuid === "string")
          void client.invalidateQueries({ queryKey: workspaceKeys.cardDataV2(pushed.uuid) });
        return;
      }
      if (column !== null)
        replaceInColumn(client, environmentId, column, target, (item) => {
          if (isStale(item.card.updated_at, pushed.updated_at)) return item;
          return { ...item, card: { ...item.card, ...pushed, id: item.card.id } };
        });
      if (typeof pushed.uuid === "string")
        void client.invalidateQueries({ queryKey: workspaceKeys.cardDataV2(pushed.uuid) });
      emitCardEvent("card-updated", { ...pushed, card_id: target.id });
    }),

    "card.moved": card("card.moved", (payload) => {
      refreshRecurrenceAndInbox(client);
      const target = targetOf(payload);
      if (target.id === null) return;
      const environmentId = payload.environment_id;
      const from =
        idOf(payload.from?.pipeline_id ?? payload.old_pipeline_id) ??
        columnHolding(client, environmentId, target);
      const to = idOf(payload.to?.pipeline_id ?? payload.new_pipeline_id);
      if (hiddenFromUser(payload, ctx)) {
        for (const column of [from, to])
          if (column !== null) removeFromColumn(client, environmentId, column, target);
        emitCardEvent("card-deleted", { card_id: target.id, pipeline_id: from });
        return;
      }
      if (to === null) return;
      const cached = findItem(client, environmentId, target);
      const moved = { ...cached?.card, ...cardOf(payload), pipeline_id: Number(to) };
      if (from !== null) removeFromColumn(client, environmentId, from, target);
      removeFromColumn(client, environmentId, to, target);
      const position = payload.to?.position;
      const base = cached ?? itemFor(moved, to, environmentId);
      const item: Placement = {
        ...base,
        pipeline_id: Number(to),
        card: { ...moved, id: base.card.id },
      };
      insertIntoColumn(client, environmentId, to, item, typeof position === "number" ? position : null);
      emitCardEvent("card-moved-remote", {
        card_id: target.id,
        old_pipeline_id: from,
        new_pipeline_id: to,
        position: typeof position === "number" ? position : -1,
        card: item.card,
      });
      void client.invalidateQueries({ queryKey: KEY_NAMES.cardDataV2, refetchType: "active" });
    }),

    "card.deleted": card("card.deleted", (payload) => {
      refreshRecurrenceAndInbox(client);
      const target = targetOf(payload);
      if (target.id === null) return;
      if (payload.parent_card_id !== null && payload.parent_card_id !== undefined) {
        refreshParent(client, payload.parent_card_id);
        return;
      }
      const environmentId = payload.environment_id;
      const column = idOf(payload.pipeline_id) ?? columnHolding(client, environmentId, target);
      if (column !== null) removeFromColumn(client, environmentId, column, target);
      emitCardEvent("card-deleted", { card_id: target.id, pipeline_id: column });
    }),

    "comment.created": loose((payload) => {
      const cardId = payload.card_id;
      const comment = isObject(payload.comment) ? payload.comment : null;
      const key = workspaceKeys.cardComments(String(cardId));
      const commentId = comment?.id ?? comment?.comment_id;
      const list = asList(client.getQueryData(key));
      // a repeated delivery of the same comment is counted once
      if (list?.some((entry) => isObject(entry) && idOf(entry.id ?? entry.comment_id) === idOf(commentId)))
        return;
      if (list && comment) client.setQueryData(key, [...list, comment]);
      patchCardEverywhere(client, { id: cardId }, counterUpdate("comment", 1));
    }),
    "comment.updated": loose((payload) => {
      const comment = isObject(payload.comment) ? payload.comment : null;
      const key = workspaceKeys.cardComments(String(payload.card_id));
      const list = asList(client.getQueryData(key));
      if (!comment || !Array.isArray(list)) return;
      client.setQueryData(
        key,
        list.map((entry) =>
          isObject(entry) && String(entry.id) === String(comment.id) ? { ...entry, ...comment } : entry,
        ),
      );
    }),
    "comment.deleted": loose((payload) => {
      const key = workspaceKeys.cardComments(String(payload.card_id));
      const list = asList(client.getQueryData(key));
      const commentId = payload.comment_id ?? (isObject(payload.comment) ? payload.comment.id : undefined);
      if (!Array.isArray(list)) return;
      const next = list.filter((entry) => !(isObject(entry) && String(entry.id) === String(commentId)));
      if (next.length === list.length) return;
      client.setQueryData(key, next);
      patchCardEverywhere(client, { id: payload.card_id }, counterUpdate("comment", -1));
    }),

    "card.history_appended": loose((payload) => {
      const parsed = historyEntrySchema.safeParse(payload.entry);
      if (!parsed.success) return;
      const entry: HistoryEntry = { ...parsed.data };
      if (
        !entry.user &&
        entry.user_id !== undefined &&
        entry.user_id !== null &&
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
          !list.some((item) => isObject(item) && String(item.id ?? item.history_id) === String(entryId))
        )
          client.setQueryData(key, [entry, ...list]);
      }
      const patch = historyPatch(entry);
      if (patch && Object.keys(patch).length > 0) {
        const counter = typeof patch.__counter === "string";
        const update = counter
          ? counterUpdate(String(patch.__counter), Number(patch.__step))
          : (card: Loose) => ({ ...card, ...patch });
        patchCardEverywhere(client, { id: payload.card_id, uuid }, update);
        // Field values go to the open screens as they are; counters were already moved in the caches.
        if (!counter) emitCardEvent("card-updated", { card_id: payload.card_id, ...patch });
      }
      const field = entry.params?.field;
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
    }),

    "input-card.created": loose((payload) => refetchInputs(client, payload.environment_id)),
    "input-card.updated": loose((payload) => refetchInputs(client, payload.environment_id)),
    "input-card.deleted": loose((payload) => refetchInputs(client, payload.environment_id)),

    "card.annex.added": loose((payload) => applyAnnexEvent(client, "added", payload)),
    "card.annex.deleted": loose((payload) => applyAnnexEvent(client, "deleted", payload)),
    "card.annex.reordered": loose((payload) => applyAnnexEvent(client, "reordered", payload)),

    "card.whatsapp.status": loose((payload) => {
      client.setQueryData(workspaceKeys.cardWpStatus(String(payload.card_id)), payload.status);
      if (payload.status === "valid" || payload.status === "first_message")
        void client.invalidateQueries({
          queryKey: ["whatsapp", "card-messages", payload.card_id],
          refetchType: "active",
        });
    }),

    "cards.batch-updated": loose((payload) => emitCardEvent("cards-batch-updated", payload)),
    // another window changed the board's templates: the menu reads them again when shown
    ...Object.fromEntries(
      ["card_model.created", "card_model.updated", "card_model.deleted"].map((name) => [
        name,
        loose((payload) => {
          if (payload.environment_id == null) return;
          void client.invalidateQueries({ queryKey: cardModelsKey(Number(payload.environment_id)) });
        }),
      ]),
    ),
    "environment.updated": loose(() => refreshBoards(client)),
    "environment.clear-failed": (): void => {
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

function applyAnnexEvent(client: QueryClient, kind: "added" | "deleted" | "reordered", raw: Loose) {
  const payload =
    !raw.card_uuid && isObject(raw.data) && (raw.data.card_uuid || raw.data.annex_uuid) ? raw.data : raw;
  const uuid = typeof payload.card_uuid === "string" ? payload.card_uuid : null;
  if (!uuid) return;
  const key = workspaceKeys.cardAttachments(uuid);
  const cached = client.getQueryData(key);
  let list: Loose[] | null = Array.isArray(cached) ? cached.filter(isObject) : null;
  if (list) {
    if (kind === "added" && isObject(payload.annex)) {
      const annex = payload.annex;
      if (!list.some((entry) => entry.uuid === annex.uuid)) list = [annex, ...list];
    } else if (kind === "deleted") {
      list = list.filter((entry) => entry.uuid !== payload.annex_uuid);
    } else if (kind === "reordered" && Array.isArray(payload.annexes)) {
      const ordered = payload.annexes.filter(
        (entry): entry is Loose => isObject(entry) && typeof entry.id === "number",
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
    isObject(payload.last_annex) && typeof payload.last_annex.url === "string"
      ? payload.last_annex
      : coverOf(list);
  patchCardEverywhere(client, { uuid }, (card) => {
    const keepsPreview =
      last === null &&
      isObject(card.last_annex) &&
      typeof card.last_annex.url === "string" &&
      card.last_annex.url.startsWith("blob:");
    return {
      ...card,
      ...(count !== undefined ? { attachments_count: count } : {}),
      ...(keepsPreview ? {} : { last_annex: last }),
    };
  });
}

/**
 * A private task with no board: its creation, changes and deletion come on the user's own
 * channel (each person it is shared with gets them). The task lists and the task's detail
 * copies follow; an open board does not hold it.
 */
export function privateTaskHandlers(client: QueryClient): Record<string, (payload: CardEvent) => void> {
  const refreshLists = () => refreshRecurrenceAndInbox(client);
  const refreshDetails = (payload: CardEvent) => {
    const uuid = payload.card?.uuid;
    if (typeof uuid === "string") void client.invalidateQueries({ queryKey: workspaceKeys.cardDataV2(uuid) });
  };
  return {
    "card.created": (payload) => {
      refreshLists();
      refreshParent(client, payload.card?.parent_card_id ?? payload.parent_card_id);
    },
    "card.updated": (payload) => {
      refreshLists();
      const target = targetOf(payload);
      if (target.id === null && target.uuid === null) return;
      if (payload.card) {
        applyServerCard(client, { card_id: target.id, card: payload.card });
        emitCardEvent("card-updated", { ...payload.card, card_id: target.id });
      }
      refreshDetails(payload);
    },
    "card.deleted": (payload) => {
      refreshLists();
      const target = targetOf(payload);
      refreshParent(client, payload.parent_card_id ?? payload.card?.parent_card_id);
      if (target.id !== null) emitCardEvent("card-deleted", { card_id: target.id, pipeline_id: null });
      refreshDetails(payload);
    },
  };
}
