/** Which sidebar section a chat belongs to, and the order inside each section. */
import type { Chat } from "../model/records";

export const SECTION_IDS = ["favorites", "directs", "environments", "channel", "connections"] as const;
export type SectionId = (typeof SECTION_IDS)[number];

const MISSING_POSITION = 99999;

export const isConnectionChat = (chat: Chat) => Boolean(chat.is_shared) && (chat.enterprises?.length ?? 0) > 0;

/** One section per chat: connection chats are listed only under connections. */
export function sectionOf(chat: Chat): SectionId {
  if (chat.is_favorite) return "favorites";
  if (isConnectionChat(chat)) return "connections";
  if (chat.kind === "direct") return "directs";
  if (chat.kind === "environment") return "environments";
  return "channel";
}

const sentAt = (chat: Chat) => {
  const time = chat.last_message?.sent_at ? Date.parse(chat.last_message.sent_at) : NaN;
  return Number.isNaN(time) ? 0 : time;
};

/**
 * The chats of one section in order: by the stored positions when the section has any
 * (chats without one last, keeping their order), else newest last message first.
 */
export function orderSection(chats: readonly Chat[], sort: Record<string, number> | undefined | null): Chat[] {
  if (sort && Object.keys(sort).length > 0) {
    const position = (chat: Chat) => {
      const value = sort[String(chat.id)];
      return typeof value === "number" ? value : MISSING_POSITION;
    };
    return [...chats].sort((a, b) => position(a) - position(b));
  }
  return [...chats].sort((a, b) => sentAt(b) - sentAt(a));
}

export function groupSections(
  chats: readonly Chat[],
  sortBySection: Record<string, Record<string, number>> | undefined | null,
): Record<SectionId, Chat[]> {
  const groups: Record<SectionId, Chat[]> = {
    favorites: [],
    directs: [],
    environments: [],
    channel: [],
    connections: [],
  };
  for (const chat of chats) groups[sectionOf(chat)].push(chat);
  for (const id of SECTION_IDS) groups[id] = orderSection(groups[id], sortBySection?.[id]);
  return groups;
}

/** Unread badge text: the number, "99+" above 99 (the icon rail: "9+" above 9). */
export const badgeText = (count: number, rail = false) =>
  rail ? (count > 9 ? "9+" : String(count)) : count > 99 ? "99+" : String(count);
