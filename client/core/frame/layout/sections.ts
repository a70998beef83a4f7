import { serverTime } from "@/core/shared/dates";

/** The five sections of the sidebar layout, and where each section button leads. */
export type Section = "home" | "tasks" | "calendar" | "notes" | "chat";

export const SECTIONS: readonly Section[] = ["home", "tasks", "calendar", "notes", "chat"];

/** The section a path belongs to; the calendar is tested before the rest of "my tasks". */
export function sectionFromPath(path: string): Section {
  if (path.includes("/chat")) return "chat";
  if (path.includes("/notes")) return "notes";
  if (path.includes("/my-tasks/calendar")) return "calendar";
  if (path.includes("/my-tasks")) return "tasks";
  return "home";
}

export type PreferenceSection = "my_calendar_style" | "my_tasks_style" | "my_notes_style" | "chats_style";

/** The enterprise preference entry that holds the card panel size of a path's section. */
export function preferenceSectionFor(path: string): PreferenceSection {
  if (path.includes("/my-tasks/calendar")) return "my_calendar_style";
  if (path.includes("/my-tasks")) return "my_tasks_style";
  if (path.includes("/notes")) return "my_notes_style";
  if (path.includes("/chat")) return "chats_style";
  return "my_tasks_style";
}

const enc = encodeURIComponent;
export const enterpriseRoot = (uuid: string) => `/c/${enc(uuid)}`;

/** Home: the last board, folder or task visited, unless that is where the user is now. */
export function homeTarget(uuid: string, lastAccess: string | null, current: string): string {
  return lastAccess && lastAccess !== current ? lastAccess : enterpriseRoot(uuid);
}

export interface ChatSummary {
  id: string | number;
  last_message?: { sent_at?: string | null } | null;
}

const sentAt = (chat: ChatSummary) => {
  return serverTime(chat.last_message?.sent_at) ?? -Infinity;
};

/** Chat: the open chat, else the last chat of the enterprise, else the latest active chat, else the list. */
export function chatTarget(
  uuid: string,
  currentChatId: string | number | null,
  storedChatId: string | null,
  chats: readonly ChatSummary[],
): string {
  let id: string | number | null = currentChatId ?? storedChatId;
  if (id === null || id === "") {
    let latest: ChatSummary | null = null;
    for (const chat of chats) if (latest === null || sentAt(chat) > sentAt(latest)) latest = chat;
    id = latest?.id ?? null;
  }
  return id === null || id === ""
    ? `${enterpriseRoot(uuid)}/chat`
    : `${enterpriseRoot(uuid)}/chat/${enc(String(id))}/messages`;
}

/** Notes: the notes screen with its last search query. */
export function notesTarget(uuid: string, storedQuery: string | null): string {
  if (!storedQuery) return `${enterpriseRoot(uuid)}/notes`;
  return `${enterpriseRoot(uuid)}/notes${storedQuery.startsWith("?") ? "" : "?"}${storedQuery}`;
}

/** Where each section button leads. */
export function sectionTargets(
  uuid: string,
  input: {
    current: string;
    lastAccess: string | null;
    notesQuery: string | null;
    currentChatId: string | number | null;
    storedChatId: string | null;
    chats: readonly ChatSummary[];
  },
): Record<Section, string> {
  return {
    home: homeTarget(uuid, input.lastAccess, input.current),
    tasks: `${enterpriseRoot(uuid)}/my-tasks/list`,
    calendar: `${enterpriseRoot(uuid)}/my-tasks/calendar`,
    notes: notesTarget(uuid, input.notesQuery),
    chat: chatTarget(uuid, input.currentChatId, input.storedChatId, input.chats),
  };
}
