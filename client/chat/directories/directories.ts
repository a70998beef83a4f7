/** The directories' tabs: which chats each lists, and how a chat found there is shown in the sidebar. */
import type { Chat } from "../model/records";
import { isConnectionChat } from "../list/sections";

export const DIRECTORY_TABS = ["people", "environments", "channels", "connections"] as const;
export type DirectoryTab = (typeof DIRECTORY_TABS)[number];

/** The chats a tab (and its add dialog) lists. */
export function matchesVariant(chat: Chat, variant: DirectoryTab): boolean {
  switch (variant) {
    case "people":
      return chat.kind === "direct";
    case "environments":
      return chat.kind === "environment";
    case "channels":
      return (chat.kind === "channel" || chat.kind === "enterprise") && !isConnectionChat(chat);
    case "connections":
      return isConnectionChat(chat);
  }
}

/**
 * Makes a chat visible in the sidebar: the list toggle answers "hidden" when the chat was
 * visible, and then it is toggled back. Failures are left to the caller, which opens the chat anyway.
 */
export async function showChat(toggle: () => Promise<string>): Promise<void> {
  if ((await toggle()) === "hidden") await toggle();
}

/**
 * The people tab in two parts, own enterprise and partner enterprises (direct chats shared
 * through a connection), or null when no partner is listed and the tab stays one list.
 */
export function splitPeople(chats: readonly Chat[]): { own: Chat[]; partners: Chat[] } | null {
  const partners = chats.filter(isConnectionChat);
  if (partners.length === 0) return null;
  return { own: chats.filter((chat) => !isConnectionChat(chat)), partners };
}
