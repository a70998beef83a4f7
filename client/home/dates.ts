/** The greeting's translation key for a local hour: before 12, before 18, else evening. */
export function greetingKey(hour: number): "good_morning" | "good_afternoon" | "good_evening" {
  if (hour < 12) return "good_morning";
  if (hour < 18) return "good_afternoon";
  return "good_evening";
}

/** The first word of a name, or "" for none. */
export const firstWord = (name: string | null | undefined) => name?.trim().split(/\s+/)[0] ?? "";

/** "yyyy-MM-dd HH:mm:ss" (or "yyyy-MM-dd") read as a local date and time; null when unreadable. */
export function parseDue(text: string | null | undefined): Date | null {
  const match = /^(\d{4})-(\d{2})-(\d{2})(?:[ T](\d{2}):(\d{2})(?::(\d{2}))?)?$/.exec(text?.trim() ?? "");
  if (!match) return null;
  const [, y, mo, d, h = "0", mi = "0", s = "0"] = match;
  const date = new Date(Number(y), Number(mo) - 1, Number(d), Number(h), Number(mi), Number(s));
  return date.getMonth() === Number(mo) - 1 && date.getDate() === Number(d) ? date : null;
}

const startOfDay = (date: Date) => new Date(date.getFullYear(), date.getMonth(), date.getDate());
const dayDifference = (a: Date, b: Date) =>
  Math.round((startOfDay(a).getTime() - startOfDay(b).getTime()) / 86_400_000);

export interface DueLabel {
  /** A translation key ("today_text", "tomorrow_text", "yesterday_text"), else null. */
  key: string | null;
  /** "dd/MM" when no key applies; "" for a missing or unreadable date. */
  text: string;
  tone: "overdue" | "near" | "neutral";
}

/** How a due date shows in the agenda: Hoje/Amanhã/Ontem or dd/MM, red when overdue. */
export function dueLabel(due: string | null | undefined, now: Date): DueLabel {
  const date = parseDue(due);
  if (!date) return { key: null, text: "", tone: "neutral" };
  const days = dayDifference(date, now);
  const overdue = date.getTime() < startOfDay(now).getTime();
  const key = days === 0 ? "today_text" : days === 1 ? "tomorrow_text" : days === -1 ? "yesterday_text" : null;
  const text = key ? "" : `${String(date.getDate()).padStart(2, "0")}/${String(date.getMonth() + 1).padStart(2, "0")}`;
  return { key, text, tone: overdue ? "overdue" : key ? "near" : "neutral" };
}

/** The meetings card: today's count when there is one today, else the week's. */
export function meetingsCount(meets: { due_date?: string | null }[], now: Date): { value: number; today: boolean } {
  const today = meets.filter((meet) => {
    const date = parseDue(meet.due_date);
    return date !== null && dayDifference(date, now) === 0;
  }).length;
  return today > 0 ? { value: today, today: true } : { value: meets.length, today: false };
}

/** The counter's shown value at a fraction t (0…1) of its animation: a cubic ease-out. */
export function countedValue(value: number, t: number): number {
  if (!Number.isFinite(value) || value <= 0) return Number.isFinite(value) ? value : 0;
  const clamped = Math.min(Math.max(t, 0), 1);
  return Math.round(value * (1 - (1 - clamped) ** 3));
}

/** The priority badge's translation key. */
export function priorityKey(priority: string): string {
  if (priority === "Urgente") return "priority_urgent";
  if (priority === "Alta") return "priority_high";
  if (priority === "Média") return "priority_medium";
  return "priority_low";
}
