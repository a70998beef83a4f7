/** Small decisions of the properties panel: status changes, pending items, assignees, labels. */
import { z } from "zod/mini";
import type { TaskStatus } from "../model/card";

/** "yyyy-MM-dd HH:mm:ss" in local time. */
export function localStamp(date: Date): string {
  const pad = (n: number) => String(n).padStart(2, "0");
  return `${date.getFullYear()}-${pad(date.getMonth() + 1)}-${pad(date.getDate())} ${pad(date.getHours())}:${pad(date.getMinutes())}:${pad(date.getSeconds())}`;
}

/** The finish request for a status: pending clears both dates, in progress sets progress, completed sets the conclusion. */
export function finishBody(cardId: number, status: TaskStatus, now: Date) {
  const stamp = localStamp(now);
  return {
    card_id: cardId,
    date_conclusion: status === "completed" ? stamp : null,
    progress: status === "in_progress" ? stamp : null,
  };
}

const pendingEntrySchema = z.looseObject({
  id: z.number(),
  uuid: z.nullish(z.string()),
  title: z.nullish(z.string()),
  priority: z.nullish(z.string()),
  depth: z.nullish(z.number()),
  assignees: z.nullish(z.string()),
});
export type PendingEntry = z.infer<typeof pendingEntrySchema>;

export const pendingSchema = z.looseObject({
  subtasks: z.catch(z.array(pendingEntrySchema), []),
  checklist: z.catch(z.array(pendingEntrySchema), []),
  totals: z.catch(z.looseObject({ subtasks: z.catch(z.number(), 0), checklist: z.catch(z.number(), 0) }), {
    subtasks: 0,
    checklist: 0,
  }),
});
export type PendingItems = z.infer<typeof pendingSchema>;

/** The pending lists of a refusal to finish (`{error: "pending_items", pending}`), else null. */
export function pendingRefusal(body: unknown): PendingItems | null {
  const parsed = z.looseObject({ error: z.literal("pending_items"), pending: pendingSchema }).safeParse(body);
  return parsed.success ? parsed.data.pending : null;
}

/** What the dialog lists: at most three of each, with how many more there are. */
export function pendingPreview(items: PendingItems, shown = 3) {
  return {
    subtasks: items.subtasks.slice(0, shown),
    checklist: items.checklist.slice(0, shown),
    moreSubtasks: Math.max(0, items.totals.subtasks - shown),
    moreChecklist: Math.max(0, items.totals.checklist - shown),
  };
}

export interface AssigneeLimit {
  usage: number;
  limit: number | null;
}

/**
 * Adding `adding` assignees to a task holding `usage`: allowed while within the plan's limit
 * (none: unlimited); otherwise the plan-limit entry to show.
 */
export function checkAssigneeLimit(limit: AssigneeLimit, adding = 1) {
  if (limit.limit === null || limit.usage + adding <= limit.limit) return null;
  return { type: "limit", key: "task_assignees", usage: limit.usage, limit: limit.limit, new: adding };
}

export interface NamedLabel {
  id: number;
  name: string;
}

/**
 * Enter in the label search: the label of exactly that name (any case) is applied; otherwise
 * a new label of that name is created. (A label whose name merely contains the text is not
 * taken for it: the user typed a name that does not exist yet.)
 */
export function labelOnEnter(
  labels: readonly NamedLabel[],
  typed: string,
): { kind: "apply"; label: NamedLabel } | { kind: "create"; name: string } | null {
  const name = typed.trim();
  if (name === "") return null;
  const exact = labels.find((label) => label.name.trim().toLowerCase() === name.toLowerCase());
  return exact ? { kind: "apply", label: exact } : { kind: "create", name };
}

/** Who may edit a task: a private task's role (unknown or missing: view only), else the board level. */
export function mayEditTask(input: {
  canEditOnServer?: boolean | null;
  deleted?: boolean;
  readOnly?: boolean;
}): boolean {
  if (input.deleted || input.readOnly) return false;
  return input.canEditOnServer === true;
}

/** Whether the task's comments may be written here: the server's answer, never in the trash or read-only. */
export function mayCommentOnTask(input: {
  canCommentOnServer?: boolean | null;
  deleted?: boolean;
  readOnly?: boolean;
}): boolean {
  if (input.deleted || input.readOnly) return false;
  return input.canCommentOnServer === true;
}

const LABEL_COLOURS = [
  "#3B82F6",
  "#10B981",
  "#6366F1",
  "#F59E0B",
  "#EC4899",
  "#14B8A6",
  "#EF4444",
  "#84CC16",
];

/** A new label's colour, picked at random from the environment palette. */
export const randomLabelColour = (): string =>
  LABEL_COLOURS[Math.floor(Math.random() * LABEL_COLOURS.length)] ?? "#3B82F6";
