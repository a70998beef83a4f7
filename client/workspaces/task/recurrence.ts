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

/** PUT /card/recurrent/config for a template: week days only for weekly, the day only for monthly, dates when set. */
export function modelRecurrenceBody(
  draft: RecurrenceDraft,
  target: { modelId: number; environmentId: number; timeZone?: string },
) {
  return {
    card_type: "model" as const,
    model_id: target.modelId,
    environment_id: target.environmentId,
    frequency: draft.frequency,
    interval: clamp(draft.interval, 1, 365),
    time: draft.time,
    quantity: clamp(draft.quantity, 1, 50),
    ...(draft.frequency === "weekly" ? { week_days: [...draft.weekDays].sort((a, b) => a - b) } : {}),
    ...(draft.frequency === "monthly" ? { mouth_day: String(clamp(draft.monthDay, 1, 31)) } : {}),
    ...(draft.startDate ? { start_date: draft.startDate } : {}),
    ...(draft.endDate ? { end_date: draft.endDate } : {}),
    time_zone: target.timeZone || "America/Sao_Paulo",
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
