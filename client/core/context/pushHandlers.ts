import type { QueryClient } from "@tanstack/react-query";
import { invalidateBoards } from "../query/board";
import { idText } from "../query/cards";
import { emitWindowEvent } from "../shared/events";
import { workspaceKeys } from "@/workspaces/api/keys";
import { roleKey } from "./queries";

type Payload = Record<string, unknown>;
type Handler = (payload: Payload) => void;
const isRec = (value: unknown): value is Payload =>
  value !== null && typeof value === "object" && !Array.isArray(value);

/** Event names arrive with or without a leading dot. */
export const eventName = (name: string) => name.replace(/^\./, "");

export interface PushContext {
  client: QueryClient;
  userId: number;
  enterpriseId: number;
  mergeEnterprise: (partial: Payload) => void;
  accessRemoved: (suggested: unknown) => void;
  redirectPending: () => boolean;
}

const digits = (value: unknown) =>
  typeof value === "string" || typeof value === "number" ? String(value).replace(/\D/g, "") : "";

/** Renames a WhatsApp contact matched by id or by its phone's digits. */
export function renameContact(
  contact: unknown,
  update: { id?: unknown; name?: unknown; phone?: unknown },
): unknown {
  if (!isRec(contact)) return contact;
  const wantedId = idText(update.id);
  const byId = wantedId !== null && idText(contact.id) === wantedId;
  const wanted = digits(update.phone);
  const byPhone = wanted !== "" && digits(contact.phone) === wanted;
  return byId || byPhone ? { ...contact, name: update.name } : contact;
}

/** Merges a note event into a cached note: a description that is not text is kept as its JSON text. */
export function mergeNote(note: unknown, content: Payload, version: unknown): unknown {
  if (!isRec(note)) return note;
  const next: Payload = { ...note };
  if (content.title !== undefined) next.title = content.title;
  if (content.description !== undefined)
    next.description =
      typeof content.description === "string" ? content.description : JSON.stringify(content.description);
  if (version !== undefined) next.version = version;
  return next;
}

function renameInNoteLists(data: unknown, id: string, title: unknown): unknown {
  const rename = (list: unknown) =>
    Array.isArray(list)
      ? list.map((note: unknown) => (isRec(note) && String(note.id) === id ? { ...note, title } : note))
      : list;
  const inHolder = (holder: unknown) =>
    isRec(holder)
      ? { ...holder, notes: rename(holder.notes), root_notes: rename(holder.root_notes) }
      : rename(holder);
  if (isRec(data) && Array.isArray(data.pages)) return { ...data, pages: data.pages.map(inHolder) };
  return inHolder(data);
}

function roleUpdated(ctx: PushContext, payload: Payload) {
  if (ctx.redirectPending()) return;
  if (payload.is_deleted === true || payload.removed === true) {
    ctx.accessRemoved(isRec(payload.data) ? payload.data.suggested_enterprise : payload.suggested_enterprise);
    return;
  }
  if (payload.role !== undefined) {
    ctx.client.setQueryData(roleKey(ctx.enterpriseId), payload.role);
    void ctx.client.invalidateQueries({ queryKey: roleKey(ctx.enterpriseId) });
  }
}

/**
 * The enterprise context's handlers, per channel. `enterprise.role.updated`,
 * `environment.model.applied` and `note.share.changed` are bound on the user's own
 * enterprise channel (`private-enterprise.<eid>.user.<uid>`) and on the user channel; on
 * the shared enterprise channel a role change would otherwise re-role or remove every member.
 */
export function enterprisePushHandlers(
  ctx: PushContext,
): Record<"enterprise" | "enterpriseUser" | "user", Record<string, Handler>> {
  const { client } = ctx;
  const eid = String(ctx.enterpriseId);
  const invalidate = (queryKey: unknown[]) => void client.invalidateQueries({ queryKey });
  const folders = () => {
    invalidate(["folders", eid]);
    invalidate(["environments", eid]);
  };
  const personal: Record<string, Handler> = {
    "enterprise.role.updated": (payload) => {
      // a payload naming someone else is not about this user
      if (payload.user_id !== undefined && payload.user_id !== null && Number(payload.user_id) !== ctx.userId)
        return;
      roleUpdated(ctx, payload);
    },
    "environment.model.applied": (payload) => {
      const data = isRec(payload.data) ? payload.data : null;
      if (!data) return;
      folders();
      const envId = idText(data.environment_id);
      if (envId !== null) invalidate(["environment-members", envId]);
      emitWindowEvent("kvor:environment-model-applied", data);
    },
    "note.share.changed": () => invalidate(["notes"]),
  };
  const enterprise: Record<string, Handler> = {
    "subscription.updated": (payload) => {
      if (isRec(payload.plan)) ctx.mergeEnterprise({ plan: payload.plan });
    },
    "environment.updated": (payload) => {
      if (!isRec(payload.environment)) return;
      const envId = String(payload.environment.id);
      folders();
      invalidate(["environment-members", envId]);
      invalidate(["chats"]);
      invalidate(["environment-board", envId]);
      invalidate(["pipelines-cards"]);
      invalidate(["pipeline-cards-by-column", envId]);
      invalidate(["cards-per-day"]);
      invalidate(["sharing"]);
      emitWindowEvent("kvor:environment-updated", payload.environment);
    },
    "environment.created": (payload) => {
      if (isRec(payload.environment)) folders();
    },
    "environment.deleted": (payload) => {
      if (payload.environment_id === undefined) return;
      folders();
      invalidate(["chats"]);
      emitWindowEvent("kvor:environment-deleted", { id: payload.environment_id as number });
    },
    "environment.model.created": (payload) => emitWindowEvent("kvor:environment-model-created", payload),
    "enterprise.member.role.updated": (payload) => {
      if (payload.user_id === undefined || payload.role === undefined) return;
      client.setQueriesData({ queryKey: ["enterprise-members", eid] }, (list: unknown) =>
        Array.isArray(list)
          ? list.map((member: unknown) =>
              isRec(member) && isRec(member.user) && String(member.user.id) === String(payload.user_id)
                ? { ...member, user: { ...member.user, role: payload.role } }
                : member,
            )
          : list,
      );
      if (Number(payload.user_id) === ctx.userId) {
        client.setQueryData(roleKey(eid), payload.role);
        invalidate(roleKey(eid) as unknown as unknown[]);
      }
    },
    "wp.contact.updated": (payload) => {
      client.setQueriesData({ queryKey: ["whatsapp", "contacts"] }, (list: unknown) =>
        Array.isArray(list) ? list.map((c) => renameContact(c, payload)) : list,
      );
      for (const family of ["card-messages", "environment"]) {
        client.setQueriesData({ queryKey: ["whatsapp", family] }, (data: unknown) =>
          isRec(data) && Array.isArray(data.pages)
            ? {
                ...data,
                pages: data.pages.map((page: unknown) =>
                  isRec(page) && isRec(page.data)
                    ? { ...page, data: { ...page.data, contact: renameContact(page.data.contact, payload) } }
                    : page,
                ),
              }
            : data,
        );
        invalidate(["whatsapp", family]);
      }
    },
  };
  const user: Record<string, Handler> = {
    ...personal,
    "environment.permission.updated": (payload) => {
      if (payload.environment_id === undefined) return;
      void client.refetchQueries({ queryKey: ["folders"] });
      void client.refetchQueries({ queryKey: ["environments"] });
      for (const key of [
        "environment-board",
        "pipelines-cards",
        "pipeline-cards-by-column",
        "cards-per-day",
        "sharing",
      ])
        invalidate([key]);
      emitWindowEvent("kvor:environment-permission-updated", {
        id: payload.environment_id as number,
        role_environment: (payload.role_environment ?? null) as string | null,
      });
    },
    "note.created": (payload) => noteEvent(ctx, payload),
    "note.updated": (payload) => noteEvent(ctx, payload),
    "note.deleted": (payload) => noteEvent(ctx, payload),
    "private_card.role_updated": (payload) => {
      if (payload.card_id === undefined) return;
      void invalidateBoards(client);
      invalidate(["cardData"]);
    },
    "private_card.child_created": (payload) => {
      const parent = idText(payload.parent_card_id);
      if (parent === null) return;
      invalidate(workspaceKeys.subtask(parent));
      invalidate(["checklist", parent]);
    },
  };
  return { enterprise, enterpriseUser: personal, user };
}

function noteEvent(ctx: PushContext, payload: Payload) {
  if (payload.actor_id !== undefined && Number(payload.actor_id) === ctx.userId) return;
  const id = idText(payload.note_id);
  if (isRec(payload.content) && id !== null) {
    const content = payload.content;
    ctx.client.setQueryData(["note", id], (note: unknown) => mergeNote(note, content, payload.version));
    if (content.title !== undefined)
      ctx.client.setQueriesData({ queryKey: ["notes"] }, (data: unknown) =>
        renameInNoteLists(data, id, content.title),
      );
    return;
  }
  void ctx.client.invalidateQueries({ queryKey: ["notes"] });
  if (id !== null) void ctx.client.invalidateQueries({ queryKey: ["note", id] });
}

/** Dispatches one event to a channel's handlers, accepting a leading dot. */
export function dispatchPushEvent(
  handlers: Record<string, Handler>,
  name: string,
  payload: unknown,
): boolean {
  const handler = handlers[eventName(name)];
  if (!handler || !isRec(payload)) return false;
  handler(payload);
  return true;
}
