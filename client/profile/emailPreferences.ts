import { z } from "zod/mini";

export const TASK_LIMITS = [5, 10, 25, 50] as const;
export const SUMMARY_INTERVALS = [null, 30, 60, 180, 360] as const;
export const FIXED_TIMES = {
  summary_morning: "06:00",
  summary_afternoon: "12:00",
  summary_evening: "18:00",
} as const;
export type FixedTime = keyof typeof FIXED_TIMES;

export const SUMMARY_SWITCHES = ["summary_daily", "summary_weekly", "summary_overdue"] as const;
export const WORK_SWITCHES = [
  "work_shared_with_me",
  "work_assigned_to_me",
  "work_deadline_reached",
  "work_deadline_changed",
  "work_completed",
] as const;
export const COLLAB_SWITCHES = [
  "collab_added_as_collaborator",
  "collab_details_changed",
  "collab_completed",
] as const;

const flag = z.catch(z.boolean(), false);

/** The e-mail preferences record; unknown fields are kept, odd values fall back. */
export const emailPreferencesSchema = z.looseObject({
  preferred_notification_email: z.catch(z.nullish(z.string()), null),
  email_task_limit: z.pipe(
    z.catch(z.number(), 5),
    z.transform((n) => ((TASK_LIMITS as readonly number[]).includes(n) ? n : 5)),
  ),
  summary_interval: z.catch(z.nullable(z.number().check(z.positive())), null),
  summary_times: z.catch(z.nullish(z.array(z.string())), null),
  summary_daily: flag,
  summary_weekly: flag,
  summary_overdue: flag,
  summary_morning: flag,
  summary_afternoon: flag,
  summary_evening: flag,
  work_shared_with_me: flag,
  work_assigned_to_me: flag,
  work_deadline_reached: flag,
  work_deadline_changed: flag,
  work_completed: flag,
  collab_added_as_collaborator: flag,
  collab_details_changed: flag,
  collab_completed: flag,
});
export type EmailPreferences = z.infer<typeof emailPreferencesSchema>;

export type PreferenceGroup = "general" | "summary" | "work" | "collab";

/** The payload a group saves: the form's values of that group's fields. */
export function groupPayload(group: PreferenceGroup, form: EmailPreferences): Record<string, unknown> {
  switch (group) {
    case "general": {
      const email = (form.preferred_notification_email ?? "").trim();
      return {
        preferred_notification_email: email === "" ? null : email,
        email_task_limit: form.email_task_limit,
      };
    }
    case "summary":
      return {
        summary_interval: form.summary_interval,
        summary_daily: form.summary_daily,
        summary_weekly: form.summary_weekly,
        summary_overdue: form.summary_overdue,
        summary_morning: form.summary_morning,
        summary_afternoon: form.summary_afternoon,
        summary_evening: form.summary_evening,
        summary_times: form.summary_times && form.summary_times.length > 0 ? form.summary_times : null,
      };
    case "work":
      return Object.fromEntries(WORK_SWITCHES.map((f) => [f, form[f]]));
    case "collab":
      return Object.fromEntries(COLLAB_SWITCHES.map((f) => [f, form[f]]));
  }
}

/** An address as the notification e-mail field accepts it while typing. */
export function addressShaped(text: string): boolean {
  const [, domain = ""] = text.split("@");
  return /^[^\s@]+@[^\s@]+\.[^\s@]+$/.test(text) && !domain.startsWith(".") && !text.endsWith(".");
}

/** Switching a fixed time on takes its time out of the custom ones. */
export function withFixedTime(form: EmailPreferences, field: FixedTime, on: boolean): EmailPreferences {
  const times = form.summary_times ?? [];
  return {
    ...form,
    [field]: on,
    summary_times: on ? times.filter((time) => time !== FIXED_TIMES[field]) : form.summary_times,
  };
}

/**
 * Whether a typed custom time may be added: a complete "HH:MM", not yet listed, and not the
 * time of a fixed period that is on (that period's field is returned as `reserved`).
 */
export function customTimeCheck(
  form: EmailPreferences,
  typed: string,
): { ok: boolean; reserved: FixedTime | null } {
  if (!/^([01]\d|2[0-3]):[0-5]\d$/.test(typed)) return { ok: false, reserved: null };
  const reserved =
    (Object.keys(FIXED_TIMES) as FixedTime[]).find((f) => form[f] && FIXED_TIMES[f] === typed) ?? null;
  if (reserved) return { ok: false, reserved };
  return { ok: !(form.summary_times ?? []).includes(typed), reserved: null };
}

/**
 * One group's saves: at most one save in flight and one waiting payload, the newest. A
 * success reports the payload saved; a failure reports once, and the loop goes on only when a
 * newer payload arrived meanwhile.
 */
export function createSaveQueue<P>(
  save: (payload: P) => Promise<unknown>,
  onSaved: (payload: P) => void,
  onFailed: () => void,
) {
  let waiting: { payload: P } | null = null;
  let running = false;
  const loop = async () => {
    running = true;
    while (waiting) {
      const { payload } = waiting;
      waiting = null;
      try {
        await save(payload);
        onSaved(payload);
      } catch {
        onFailed();
      }
    }
    running = false;
  };
  return {
    push(payload: P) {
      waiting = { payload };
      if (!running) void loop();
    },
    get busy() {
      return running;
    },
  };
}
