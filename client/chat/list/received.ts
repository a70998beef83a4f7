/**
 * Keeps the chat list current for chats that are not open: every reader of a chat gets
 * `chat.message.received` on their own channel with the chat's unread count and newest
 * message, and the list badge and preview follow it without a refetch.
 */
import { useQueryClient } from "@tanstack/react-query";
import { useMemo } from "react";
import { z } from "zod/mini";
import { useAuth } from "@/core/auth/AuthProvider";
import { useUserScopedChannel } from "@/realtime/connection/hooks";
import { channelNames } from "@/realtime/connection/channels";
import { messageSchema, type Chat } from "../model/records";
import { chatStore } from "../store/chatStore";
import { chatKeys } from "./queries";

const idSchema = z.union([z.number(), z.string()]);

const receivedSchema = z.looseObject({
  chat_id: idSchema,
  unread_messages: z.catch(z.optional(z.number().check(z.int()).check(z.nonnegative())), undefined),
  last_message: z.catch(z.nullish(messageSchema), undefined),
  notification_level: z.catch(z.nullish(z.string()), undefined),
});

/** The event's record: under `data` (the socket's envelope) or at the top level. */
function receivedOf(payload: unknown) {
  const envelope = z.looseObject({ data: z.unknown() }).safeParse(payload);
  if (envelope.success) {
    const inner = receivedSchema.safeParse(envelope.data.data);
    if (inner.success) return inner.data;
  }
  const bare = receivedSchema.safeParse(payload);
  return bare.success ? bare.data : null;
}

export interface ReceivedTarget {
  chats: () => Record<string, Chat>;
  updateChat: (partial: Partial<Chat> & { id: Chat["id"] }) => void;
  /** The chat on screen: its count stays as the timeline's read marking sets it. */
  openChatId: () => string | null;
  /** A chat not in the list yet (new to this reader): the list is fetched again. */
  refreshList: () => void;
}

/** Applies one `chat.message.received`; false when the payload is not one. */
export function applyMessageReceived(payload: unknown, target: ReceivedTarget): boolean {
  const event = receivedOf(payload);
  if (!event) return false;
  const id = String(event.chat_id);
  const known = target.chats()[id];
  if (!known) {
    target.refreshList();
    return true;
  }
  // An older message than the one listed (events crossing a refetch) does not move the preview back.
  const listed = known.last_message?.id;
  const newer =
    event.last_message && (listed === undefined || Number(event.last_message.id) >= Number(listed));
  const patch: Partial<Chat> & { id: Chat["id"] } = { id: known.id };
  if (newer) patch.last_message = event.last_message;
  if (event.unread_messages !== undefined && target.openChatId() !== id)
    patch.unread_messages = event.unread_messages;
  if (event.notification_level) patch.notification_level = event.notification_level;
  target.updateChat(patch);
  return true;
}

/** Binds the list's updates on the reader's own channel of the enterprise. */
export function useChatListEvents(enterpriseId: number | undefined, openChatId: string | undefined): void {
  const client = useQueryClient();
  const { user } = useAuth();
  const name = enterpriseId !== undefined && user ? channelNames.enterpriseUser(enterpriseId, user.id) : null;
  const handlers = useMemo(() => {
    const received = (payload: unknown) => {
      applyMessageReceived(payload, {
        chats: () => chatStore.get().chats,
        updateChat: (partial) => chatStore.updateChat(partial),
        openChatId: () => openChatId ?? null,
        refreshList: () => {
          if (enterpriseId !== undefined)
            void client.invalidateQueries({ queryKey: chatKeys.list(enterpriseId) });
        },
      });
    };
    return { "chat.message.received": received };
  }, [client, enterpriseId, openChatId]);
  useUserScopedChannel(name, handlers);
}
