/**
 * The chat store of the signed-in session: chats by id, the open chat's detail and who is
 * typing where. A small external store (read with `useChatStore`) mirrored into session
 * storage, so a reload shows the last known list at once. Only chat screens import it.
 */
import { useSyncExternalStore } from "react";
import { SESSION_KEYS, readJson, removeKey, writeJson } from "@/core/shared/storage";
import { chatDetailSchema, chatSchema, type Chat, type ChatDetail, type ChatList } from "../model/records";

export interface ChatState {
  chats: Record<string, Chat>;
  currentChat: ChatDetail | null;
  typingByChatId: Record<string, { id: string; name: string }[]>;
  enterpriseId: string | null;
}

/** The chats of a list answer: favourites first (forced favourite), then the rest; a favourite wins a duplicate. */
export function populateFromList(list: ChatList): Record<string, Chat> {
  const favorites = Array.isArray(list.favorites)
    ? list.favorites
    : list.favorites
      ? [...list.favorites.directs, ...list.favorites.environments, ...list.favorites.channel]
      : [];
  const others = [...list.channel, ...list.environments, ...list.directs, ...list.connections];
  const chats: Record<string, Chat> = {};
  const favoriteIds = new Set(favorites.map((chat) => String(chat.id)));
  for (const chat of favorites) chats[String(chat.id)] = { ...chat, is_favorite: true };
  for (const chat of others)
    if (!favoriteIds.has(String(chat.id))) chats[String(chat.id)] = { ...chat, is_favorite: false };
  return chats;
}

function readStored(): Pick<ChatState, "chats" | "currentChat"> {
  const chats: Record<string, Chat> = {};
  const stored = readJson("session", SESSION_KEYS.chats);
  if (Array.isArray(stored))
    for (const item of stored) {
      const parsed = chatSchema.safeParse(item);
      if (parsed.success) chats[String(parsed.data.id)] = parsed.data;
    }
  const current = chatDetailSchema.safeParse(readJson("session", SESSION_KEYS.currentChat));
  return { chats, currentChat: current.success ? current.data : null };
}

let state: ChatState = { ...readStored(), typingByChatId: {}, enterpriseId: null };
const listeners = new Set<() => void>();

function set(next: Partial<ChatState>) {
  state = { ...state, ...next };
  // The list is kept as an array of records: the section buttons read it that way.
  if (next.chats) writeJson("session", SESSION_KEYS.chats, Object.values(state.chats));
  if ("currentChat" in next) {
    if (state.currentChat) writeJson("session", SESSION_KEYS.currentChat, state.currentChat);
    else removeKey("session", SESSION_KEYS.currentChat);
  }
  for (const listener of listeners) listener();
}

export const chatStore = {
  get: () => state,
  subscribe: (listener: () => void) => {
    listeners.add(listener);
    return () => listeners.delete(listener);
  },
  /** A switch from one enterprise to another empties the store before the new list arrives. */
  useEnterprise(enterpriseId: string | null) {
    if (enterpriseId === state.enterpriseId) return;
    const switched = state.enterpriseId !== null && enterpriseId !== null;
    state = { ...state, enterpriseId };
    if (switched) set({ chats: {}, currentChat: null, typingByChatId: {} });
  },
  populateFromList: (list: ChatList) => set({ chats: populateFromList(list) }),
  /** Merges a partial chat into a known one; unknown chats are left to the list refresh. */
  updateChat(partial: Partial<Chat> & { id: Chat["id"] }) {
    const key = String(partial.id);
    const known = state.chats[key];
    if (!known) return;
    set({ chats: { ...state.chats, [key]: { ...known, ...partial } } });
  },
  insertChat(chat: Chat) {
    const key = String(chat.id);
    if (state.chats[key]) return;
    set({ chats: { ...state.chats, [key]: { ...chat, is_favorite: chat.is_favorite ?? false } } });
  },
  clearChatUnread(chatId: string | number) {
    chatStore.updateChat({ id: chatId, unread_messages: 0 });
  },
  setChatFavorite(chatId: string | number, isFavorite: boolean) {
    chatStore.updateChat({ id: chatId, is_favorite: isFavorite });
    if (state.currentChat && String(state.currentChat.id) === String(chatId))
      set({ currentChat: { ...state.currentChat, is_favorite: isFavorite } });
  },
  removeChat(chatId: string | number) {
    const key = String(chatId);
    set({ chats: Object.fromEntries(Object.entries(state.chats).filter(([id]) => id !== key)) });
  },
  setCurrentChat(chat: ChatDetail | null) {
    set({ currentChat: chat });
  },
  setTyping(chatId: string, users: { id: string; name: string }[]) {
    const others = Object.entries(state.typingByChatId).filter(([id]) => id !== chatId);
    set({ typingByChatId: Object.fromEntries(users.length === 0 ? others : [...others, [chatId, users]]) });
  },
};

export function useChatStore<T>(select: (state: ChatState) => T): T {
  return useSyncExternalStore(chatStore.subscribe, () => select(state), () => select(state));
}
