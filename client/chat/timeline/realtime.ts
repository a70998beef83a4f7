/**
 * What the open chat does with the events of its own channel: the echo of one's own message
 * replaces the pending copy, other people's messages are added once, and edits, deletions and
 * reactions patch the cached pages.
 */
import type { QueryClient } from "@tanstack/react-query";
import { z } from "zod/mini";
import { messageSchema, reactionsSchema, type Message } from "../model/records";
import { findMessage, insertMessage, messagesKey, patchMessage, reconcileEcho, type Pages } from "./pages";

const idSchema = z.union([z.number(), z.string()]);

/** A chat event's own fields; the rest is the message's, read by the message schemas. */
const eventSchema = z.looseObject({
  chat_id: z.nullish(idSchema),
  id: z.optional(idSchema),
  message_id: z.optional(idSchema),
  deleted_at: z.catch(z.optional(z.string()), undefined),
  reactions: z.optional(z.unknown()),
  user_id: z.optional(idSchema),
  user_name: z.catch(z.optional(z.string()), undefined),
  is_typing: z.optional(z.unknown()),
});
type ChatEvent = z.infer<typeof eventSchema>;

/** The event's record: its `data` when it has one (the socket's envelope), else itself. */
function eventOf(payload: unknown): ChatEvent | null {
  const envelope = z.looseObject({ data: z.unknown() }).safeParse(payload);
  const inner = envelope.success ? eventSchema.safeParse(envelope.data.data) : null;
  if (inner?.success) return inner.data;
  const bare = eventSchema.safeParse(payload);
  return bare.success ? bare.data : null;
}

export interface ChatEventContext {
  client: QueryClient;
  chatId: string;
  userId: string | null;
  /** Called after another person's message was added (scroll, read marking). */
  onIncoming?: (message: Message, own: boolean) => void;
  onTyping?: (user: { id: string; name: string }, typing: boolean) => void;
}

export function chatEventHandlers(context: ChatEventContext) {
  const key = messagesKey(context.chatId);
  const update = (change: (pages: Pages | undefined) => Pages | undefined | null) =>
    context.client.setQueryData<Pages>(key, (pages) => change(pages) ?? pages);
  const belongs = (data: ChatEvent) =>
    data.chat_id === undefined || data.chat_id === null || String(data.chat_id) === context.chatId;

  const added = (payload: unknown) => {
    const data = eventOf(payload);
    if (!data || !belongs(data)) return;
    const parsed = messageSchema.safeParse(data);
    if (!parsed.success) return;
    const message = parsed.data;
    const pages = context.client.getQueryData<Pages>(key);
    if (findMessage(pages, String(message.id))) return;
    const own = context.userId !== null && String(message.author?.id) === context.userId;
    // One's own message replaces its pending copy; sent from another window or device, it has
    // none here and is added like anyone else's.
    const next = own ? reconcileEcho(pages, message) : null;
    if (next) context.client.setQueryData(key, next);
    else update((current) => insertMessage(current, message));
    context.onIncoming?.(message, own);
  };

  return {
    "chat.message.sent": added,
    "chat.system.event": added,
    "chat.message.updated": (payload: unknown) => {
      const data = eventOf(payload);
      if (!data || !belongs(data)) return;
      const id = data.id;
      if (id === undefined) return;
      // the event's own fields (its id and number) are not the message's to take
      const patch = Object.fromEntries(Object.entries(data).filter(([key]) => key !== "id" && key !== "seq"));
      const parsed = z.partial(messageSchema).safeParse(patch);
      if (parsed.success) update((pages) => patchMessage(pages, String(id), parsed.data));
    },
    "chat.message.deleted": (payload: unknown) => {
      const data = eventOf(payload);
      if (!data || !belongs(data) || data.message_id === undefined) return;
      const deletedAt = data.deleted_at ?? new Date().toISOString();
      update((pages) => patchMessage(pages, String(data.message_id), { deleted_at: deletedAt }));
    },
    "chat.message.reaction.updated": (payload: unknown) => {
      const data = eventOf(payload);
      if (!data || !belongs(data) || data.message_id === undefined) return;
      const reactions = reactionsSchema.safeParse(data.reactions);
      if (!reactions.success) return;
      update((pages) => patchMessage(pages, String(data.message_id), { reactions: reactions.data }));
    },
    "chat.user.typing": (payload: unknown) => {
      const data = eventOf(payload);
      if (!data || !belongs(data)) return;
      const userId = data.user_id;
      if (userId === undefined || String(userId) === context.userId) return;
      context.onTyping?.({ id: String(userId), name: data.user_name ?? "" }, data.is_typing === true);
    },
  };
}
