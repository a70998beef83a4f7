/** The paged message query of one chat, shared by the timeline and the sidebar's prefetch. */
import { infiniteQueryOptions } from "@tanstack/react-query";
import { chatApi } from "../api/chatApi";
import { messagesKey } from "./pages";

export const messagesQuery = (chatId: string) =>
  infiniteQueryOptions({
    queryKey: messagesKey(chatId),
    queryFn: ({ pageParam }: { pageParam: number }) => chatApi.listChatMessages(chatId, pageParam),
    initialPageParam: 1,
    getNextPageParam: (last) => (last.current_page < last.last_page ? last.current_page + 1 : undefined),
    // Kept 10 minutes after the timeline is left, so coming back shows it at once.
    gcTime: 10 * 60 * 1000,
    staleTime: 30_000,
  });
