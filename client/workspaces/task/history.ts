/** Which history entries the activity list shows, and the message of each. */
import { priorityOf } from "../model/card";
import type { HistoryEntry } from "../model/records";

const KEPT = new Set([
  "description",
  "updated",
  "update",
  "move",
  "add",
  "remove",
  "created",
  "alter",
  "field_changed",
  "recurrent",
  "created_by_recurrence",
  "scheduled_recurrence",
]);
const RECURRENCE = new Set(["recurrent", "created_by_recurrence", "scheduled_recurrence"]);

export const keptEntry = (entry: HistoryEntry) => KEPT.has(entry.type) || "changes" in entry;

export interface HistoryMessage {
  key: string;
  values: Record<string, string>;
  /** Shown as it stands when no key applies. */
  fallback?: string;
}

const text = (value: unknown): string => {
  if (value === null || value === undefined) return "";
  if (typeof value === "string") return value;
  if (typeof value === "number" || typeof value === "boolean") return String(value);
  return "";
};

const isBlank = (value: unknown) => {
  const t = text(value).trim();
  return t === "" || t === "null" || t === "Vazio";
};

/**
 * The message key and its values for an entry. Values are user data; they are shown as text
 * through the translation's escaping, never as markup.
 */
export function historyMessage(entry: HistoryEntry): HistoryMessage {
  const changes = (entry as { changes?: unknown }).changes;
  const params = (entry.params ?? (changes && typeof changes === "object" ? changes : {})) as Record<
    string,
    unknown
  >;
  const field = text(params.field);
  const newValue = text(params.new_value);
  const oldValue = text(params.old_value);
  const label = text((entry as { field_label?: unknown }).field_label ?? params.field_label);
  const type = entry.type;
  if (RECURRENCE.has(type)) return { key: "history_event_created_by_recurrence", values: {} };
  switch (type) {
    case "created":
      if (field === "title") return { key: "task_created_named", values: { title: newValue } };
      return { key: "task_created", values: {} };
    case "add":
      if (field === "responsible")
        return { key: "added_responsible_history", values: { responsible: newValue } };
      if (field === "label") return { key: "added_label", values: { label: newValue } };
      if (field === "subtask") return { key: "added_subtask", values: { subtask: newValue } };
      if (field === "comment") return { key: "added_comment", values: {} };
      if (field === "card") return { key: "restored_item_history", values: {} };
      break;
    case "remove":
      if (field === "responsible") return { key: "removed_responsible", values: { responsible: oldValue } };
      if (field === "label") return { key: "removed_label", values: { label: oldValue } };
      if (field === "card") return { key: "removed_card", values: {} };
      break;
    case "alter":
    case "update":
    case "updated":
      if (field === "title")
        return { key: "changed_title", values: { oldTitle: oldValue, NewTitle: newValue } };
      if (field === "status") return { key: "changed_status", values: { status: newValue } };
      if (field === "content") return { key: "changed_content_body", values: {} };
      if (field === "due_date") return { key: "changed_due_date", values: { date: newValue } };
      if (field === "priority") return { key: "changed_priority", values: { priority: newValue } };
      if (field === "pending_items") return { key: "completed_pending_items", values: { count: newValue } };
      if (field)
        return {
          key: isBlank(oldValue) ? "filled_field" : "changed_field",
          values: { field, old: oldValue, value: newValue },
        };
      break;
    case "move":
      return { key: "moved_card", values: { pipeline: newValue } };
    case "field_changed":
      return {
        key: isBlank(oldValue) ? "filled_field" : "changed_field",
        values: { field: label || field, old: oldValue, value: newValue },
      };
  }
  const description = text((entry as { description?: unknown }).description);
  return description
    ? { key: "", values: {}, fallback: description }
    : { key: "updated_card_history", values: {} };
}

/** Oldest first or newest first, by creation time then id. */
export function sortHistory(entries: readonly HistoryEntry[], newestFirst: boolean): HistoryEntry[] {
  const key = (entry: HistoryEntry) => `${entry.created_at ?? ""}|${String(entry.id ?? 0).padStart(12, "0")}`;
  const sorted = [...entries]
    .filter(keptEntry)
    .sort((a, b) => (key(a) < key(b) ? -1 : key(a) > key(b) ? 1 : 0));
  return newestFirst ? sorted.reverse() : sorted;
}

/** A stored "yyyy-MM-dd…" due date as the reader's language writes a day; other text as it is. */
function dueDateText(value: string, language: string): string {
  const day = /^(\d{4})-(\d{2})-(\d{2})/.exec(value);
  if (!day) return value;
  // The day itself, in UTC on both sides, so no time zone moves it.
  const at = Date.UTC(Number(day[1]), Number(day[2]) - 1, Number(day[3]));
  return new Intl.DateTimeFormat(language, { dateStyle: "medium", timeZone: "UTC" }).format(at);
}

/**
 * The values of a message with the stored words and dates put in the reader's language: the
 * server keeps priorities as their Portuguese names and dates as "yyyy-MM-dd HH:mm:ss".
 */
export function localizedValues(
  message: HistoryMessage,
  language: string,
  t: (key: string) => string,
): Record<string, string> {
  const values = { ...message.values };
  if (message.key === "changed_priority") {
    const option = priorityOf(values.priority);
    if (option) values.priority = t(option.key);
  }
  if (message.key === "changed_due_date" && values.date) values.date = dueDateText(values.date, language);
  return values;
}
