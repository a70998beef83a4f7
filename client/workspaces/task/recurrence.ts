/**
 * A recurrence as the recurrence dialog edits it: read from the stored recurrence info (or the
 * defaults), checked before saving, turned into the configuration body, and summed up in one
 * line ("A cada 2 semanas (Seg, Qua) às 09:00 · 3 cards").
 */
import { z } from "zod/mini";

export const FREQUENCIES = ["daily", "weekly", "monthly", "yearly"] as const;
export type Frequency = (typeof FREQUENCIES)[number];
/** Short weekday keys, 0 Sunday … 6 Saturday. */
export const WEEKDAYS = ["sun", "mon", "tue", "wed", "thu", "fri", "sat"] as const;

export interface RecurrenceDraft {
  frequency: Frequency;
  interval: number;
  weekDays: number[];
  monthDay: number;
  time: string;
  quantity: number;
  startDate: string;
  endDate: string;
}

export const DEFAULT_RECURRENCE: RecurrenceDraft = {
  frequency: "weekly",
  interval: 1,
  weekDays: [1],
  monthDay: 1,
  time: "09:00",
  quantity: 1,
  startDate: "",
  endDate: "",
};

const infoSchema = z.looseObject({
  type: z.nullish(
    z.looseObject({
      frequency: z.nullish(z.string()),
      interval: z.nullish(z.coerce.number()),
      week_days: z.nullish(z.array(z.coerce.number())),
      mouth_day: z.nullish(z.coerce.number()),
    }),
  ),
  time: z.nullish(z.string()),
  quantity: z.nullish(z.coerce.number()),
  start_date: z.nullish(z.string()),
  end_date: z.nullish(z.string()),
  environment_id: z.nullish(z.number()),
  pipeline_id: z.nullish(z.number()),
});

const clamp = (value: number, low: number, high: number) =>
  Number.isFinite(value) ? Math.min(high, Math.max(low, Math.trunc(value))) : low;
const DAY = /^\d{4}-\d{2}-\d{2}$/;
const TIME = /^([01]\d|2[0-3]):[0-5]\d$/;

/** The draft for stored recurrence info; the defaults for none or for anything unreadable. */
export function draftFromInfo(info: unknown): RecurrenceDraft {
  const parsed = infoSchema.safeParse(info);
  if (!parsed.success || !parsed.data.type?.frequency) return { ...DEFAULT_RECURRENCE, weekDays: [1] };
  const { type, time, quantity, start_date, end_date } = parsed.data;
  const frequency = (FREQUENCIES as readonly string[]).includes(type.frequency ?? "")
    ? (type.frequency as Frequency)
    : DEFAULT_RECURRENCE.frequency;
  const days = [...new Set((type.week_days ?? []).filter((day) => day >= 0 && day <= 6))].sort(
    (a, b) => a - b,
  );
  return {
    frequency,
    interval: clamp(type.interval ?? 1, 1, 365),
    weekDays: days.length > 0 ? days : [1],
    monthDay: clamp(type.mouth_day ?? 1, 1, 31),
    time: time && TIME.test(time) ? time : DEFAULT_RECURRENCE.time,
    quantity: clamp(quantity ?? 1, 1, 50),
    startDate: start_date && DAY.test(start_date) ? start_date : "",
    endDate: end_date && DAY.test(end_date) ? end_date : "",
  };
}

/** Why the draft may not be saved yet, or null. */
export function recurrenceProblem(draft: RecurrenceDraft): null | "time" | "week_days" | "end_before_start" {
  if (!TIME.test(draft.time)) return "time";
  if (draft.frequency === "weekly" && draft.weekDays.length === 0) return "week_days";
  if (draft.startDate && draft.endDate && draft.endDate < draft.startDate) return "end_before_start";
  return null;
}

/** The settings of a configuration body: week days only for weekly, the day only for monthly, dates when set. */
function recurrenceFields(draft: RecurrenceDraft, timeZone: string | undefined) {
  return {
    frequency: draft.frequency,
    interval: clamp(draft.interval, 1, 365),
    time: draft.time,
    quantity: clamp(draft.quantity, 1, 50),
    ...(draft.frequency === "weekly" ? { week_days: [...draft.weekDays].sort((a, b) => a - b) } : {}),
    ...(draft.frequency === "monthly" ? { mouth_day: String(clamp(draft.monthDay, 1, 31)) } : {}),
    ...(draft.startDate ? { start_date: draft.startDate } : {}),
    ...(draft.endDate ? { end_date: draft.endDate } : {}),
    time_zone: timeZone || "America/Sao_Paulo",
  };
}

/** PUT /card/recurrent/config for a template. */
export function modelRecurrenceBody(
  draft: RecurrenceDraft,
  target: { modelId: number; environmentId: number; timeZone?: string },
) {
  return {
    card_type: "model" as const,
    model_id: target.modelId,
    environment_id: target.environmentId,
    ...recurrenceFields(draft, target.timeZone),
  };
}

/** The translation function, with the values the summary interpolates. */
type Translate = (key: string, values?: { count?: number; day?: number; time?: string }) => string;

/** The one-line summary of a draft. */
export function recurrenceSummary(draft: RecurrenceDraft, t: Translate): string {
  const many = draft.interval > 1;
  let text = t(many ? `recurrence_every_${draft.frequency}` : `recurrence_${draft.frequency}`, {
    count: draft.interval,
  });
  if (draft.frequency === "weekly" && draft.weekDays.length > 0)
    text += ` (${[...draft.weekDays]
      .sort((a, b) => a - b)
      .map((day) => t(`weekday_${WEEKDAYS[day]}_short`))
      .join(", ")})`;
  if (draft.frequency === "monthly") text += ` ${t("recurrence_on_day", { day: draft.monthDay })}`;
  if (draft.time) text += ` ${t("recurrence_at", { time: draft.time })}`;
  if (draft.quantity > 1) text += ` · ${t("recurrence_qty_cards", { count: draft.quantity })}`;
  return text;
}

/** Where a task's recurrence makes its tasks: a column of a board, or nowhere for a private task. */
export type RecurrencePlace = { environmentId: number; pipelineId: number } | { private: true };

/** PUT /card/recurrent/config for a task: as for a template, with the task and where it recurs. */
export function cardRecurrenceBody(
  draft: RecurrenceDraft,
  target: { cardId: number; place: RecurrencePlace; timeZone?: string },
) {
  return {
    ...recurrenceFields(draft, target.timeZone),
    card_type: "card" as const,
    card_id: target.cardId,
    ...("private" in target.place
      ? {}
      : { environment_id: target.place.environmentId, pipeline_id: target.place.pipelineId }),
  };
}

/**
 * Whether a task being created may get a recurrence, and where it would recur: a private task,
 * or a board task with its column; never a subtask. Null: not offered.
 */
export function creationRecurrencePlace(
  target:
    | { kind: "private" }
    | { kind: "environment"; environmentId: number | null; pipelineId: number | null }
    | { kind: "subtask" },
): RecurrencePlace | null {
  if (target.kind === "private") return { private: true };
  if (target.kind === "environment" && target.environmentId !== null && target.pipelineId !== null)
    return { environmentId: target.environmentId, pipelineId: target.pipelineId };
  return null;
}

/**
 * Where an open task recurs: a private task on no board recurs with none; a board task into
 * the column it has on the shown board (its stored recurrence's column first). Null when it
 * cannot recur: a subtask, or a board task without a column on the shown board.
 */
export function taskRecurrencePlace(
  card: {
    private?: boolean | number | null;
    parent_card_id?: number | null;
    pipeline_id?: number | null;
    card_pivots_filtered?: readonly { environment_id?: number | null; pipeline_id?: number | null }[] | null;
    recurrent_info?: unknown;
  },
  environmentId: number | null,
): RecurrencePlace | null {
  if (card.parent_card_id != null) return null;
  if (environmentId === null) return card.private ? { private: true } : null;
  const stored = infoSchema.safeParse(card.recurrent_info);
  const storedColumn =
    stored.success && stored.data.environment_id === environmentId ? (stored.data.pipeline_id ?? null) : null;
  const placed = (card.card_pivots_filtered ?? []).find((pivot) => pivot.environment_id === environmentId);
  const column = storedColumn ?? placed?.pipeline_id ?? card.pipeline_id ?? null;
  return column == null ? null : { environmentId, pipelineId: column };
}

/** Whether stored recurrence info describes an active recurrence. */
export function isRecurring(card: {
  recurrent?: boolean | number | null;
  recurrent_info?: unknown;
}): boolean {
  return Boolean(card.recurrent) && infoSchema.safeParse(card.recurrent_info).data?.type?.frequency != null;
}
