/**
 * How the timeline lays out messages: which are hidden (still scheduled), which run together
 * as one author's group, and the day sections the groups fall into.
 */
import type { Message } from "../model/records";

export const GROUP_WINDOW_MS = 5 * 60 * 1000;

/** Times without a zone are UTC; a space between date and time reads as "T". */
export function parseTime(value: string | null | undefined): number {
  if (!value) return NaN;
  let text = value.trim().replace(" ", "T");
  if (!/(Z|[+-]\d{2}:?\d{2})$/i.test(text)) text += "Z";
  return Date.parse(text);
}

/** Scheduled messages that are not sent yet stay out of the timeline. */
export function isHiddenScheduled(message: Message, now = Date.now()): boolean {
  const status = message.schedule_status;
  if (status === "pending" || status === "failed") return true;
  if (status === "sent") return false;
  const at = parseTime(message.scheduled_at);
  return !Number.isNaN(at) && at > now;
}

export const isWebhookMessage = (message: Message) => {
  const system = message.system;
  return Boolean(
    message.content?.webhook ||
    (system &&
      (system.webhook_source || system.webhook_event || system.webhook_type || system.webhook_status)),
  );
};

export const isSystemMessage = (message: Message) =>
  Boolean(message.system?.kind) && !isWebhookMessage(message);

export interface Group {
  key: string;
  system: boolean;
  messages: Message[];
}

export interface DaySection {
  key: string;
  day: Date;
  groups: Group[];
}

const localDay = (time: number) => {
  const date = new Date(time);
  return new Date(date.getFullYear(), date.getMonth(), date.getDate());
};

/**
 * Groups: not system messages, same author, at most 5 minutes after the group's first
 * message; the message at the unread divider always starts a group. Sections: by the local
 * calendar day of each group's first message.
 */
export function layoutMessages(messages: readonly Message[], dividerBeforeId: string | null): DaySection[] {
  const groups: Group[] = [];
  let current: Group | null = null;
  for (const message of messages) {
    const system = isSystemMessage(message);
    const first = current?.messages[0];
    const joins =
      current !== null &&
      first !== undefined &&
      !system &&
      !current.system &&
      first.author?.id !== undefined &&
      String(first.author.id) === String(message.author?.id) &&
      parseTime(message.sent_at) - parseTime(first.sent_at) <= GROUP_WINDOW_MS &&
      String(message.id) !== dividerBeforeId;
    if (joins && current) {
      current.messages.push(message);
    } else {
      current = { key: String(message.id), system, messages: [message] };
      groups.push(current);
    }
  }
  const sections: DaySection[] = [];
  for (const group of groups) {
    const day = localDay(parseTime(group.messages[0]?.sent_at));
    const last = sections[sections.length - 1];
    if (last && last.day.getTime() === day.getTime()) last.groups.push(group);
    else sections.push({ key: group.key, day, groups: [group] });
  }
  return sections;
}

/** The unread divider's count: the smaller of the chat's current and initial unread counts. */
export const dividerCount = (current: number, initial: number) => Math.max(0, Math.min(current, initial));

/** The message the divider stands before: the n-th from the newest, when n messages are loaded. */
export function dividerTarget(messages: readonly Message[], unread: number): string | null {
  if (unread <= 0 || unread > messages.length) return null;
  const target = messages[messages.length - unread];
  return target ? String(target.id) : null;
}

/** Messages of others from the given one to the newest (1 when it is not loaded). */
export function unreadFrom(messages: readonly Message[], messageId: string, userId: string): number {
  const index = messages.findIndex((message) => String(message.id) === messageId);
  if (index < 0) return 1;
  return messages.slice(index).filter((message) => String(message.author?.id) !== userId).length;
}

/** Edits and deletions of one's own messages are allowed within 5 minutes of sending. */
export const EDIT_WINDOW_MS = 5 * 60 * 1000;
export function canChange(message: Message, userId: string | null, now = Date.now()): boolean {
  if (!userId || message.deleted_at || message._pending || isSystemMessage(message)) return false;
  if (String(message.author?.id) !== userId) return false;
  return now - parseTime(message.sent_at) < EDIT_WINDOW_MS;
}
