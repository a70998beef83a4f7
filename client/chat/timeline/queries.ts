/** The paged message query of one chat, shared by the timeline and the sidebar's prefetch. */
import { infiniteQueryOptions } from "@tanstack/react-query";
import { chatApi } from "../api/chatApi";
import type { MessagePage } from "../model/records";
import { messagesKey } from "./pages";

/**
 * Older pages are asked for by number (1 = the newest); newer ones, in a view opened around an
 * old message, by the newest message held, so that messages arriving meanwhile leave no gap.
 */
export type MessagesParam = number | { after: string };

export function newerParam(first: MessagePage): MessagesParam | undefined {
  const newest = first.data[first.data.length - 1];
  return first.current_page > 1 && newest ? { after: String(newest.id) } : undefined;
}

export const messagesQuery = (chatId: string) =>
  infiniteQueryOptions({
    queryKey: messagesKey(chatId),
    queryFn: ({ pageParam }: { pageParam: MessagesParam }) =>
      typeof pageParam === "number"
        ? chatApi.listChatMessages(chatId, pageParam)
        : chatApi.listMessagesAfter(chatId, pageParam.after),
    initialPageParam: 1,
    getNextPageParam: (last): MessagesParam | undefined =>
      last.current_page < last.last_page ? last.current_page + 1 : undefined,
    getPreviousPageParam: newerParam,
    // Kept 10 minutes after the timeline is left, so coming back shows it at once.
    gcTime: 10 * 60 * 1000,
    staleTime: 30_000,
  });
