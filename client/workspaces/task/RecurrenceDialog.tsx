/**
 * "Configurar recorrência": frequency, interval, week days or day of the month, time, cards per
 * run and the optional dates, with the summary as it will read. The caller decides what saving
 * does: a template's or a task's recurrence is sent at once, the creation dialog keeps a draft.
 */
import { useState } from "react";
import { useTranslation } from "react-i18next";
import { Button } from "@/ui/Button";
import { Dialog } from "@/ui/Dialog";
import { inputClass } from "@/ui/Field";
import { cn } from "@/ui/cn";
import {
  FREQUENCIES,
  WEEKDAYS,
  recurrenceProblem,
  recurrenceSummary,
  type Frequency,
  type RecurrenceDraft,
} from "./recurrence";

const UNIT: Record<Frequency, string> = {
  daily: "recurrence_unit_day",
  weekly: "recurrence_unit_week",
  monthly: "recurrence_unit_month",
  yearly: "recurrence_unit_year",
};

export default function RecurrenceDialog({
  initial,
  description,
  onSave,
  onDisable,
  onClose,
}: {
  initial: RecurrenceDraft;
  /** What recurs (the template's or the task's name). */
  description?: string;
  /** Keeps or sends the settings; resolves true when the dialog may close. */
  onSave: (draft: RecurrenceDraft) => Promise<boolean> | boolean;
  /** Ends an existing recurrence ("Desativar"); absent when there is none. */
  onDisable?: () => Promise<boolean>;
  onClose: () => void;
}) {
  const { t } = useTranslation();
  const [draft, setDraft] = useState<RecurrenceDraft>(initial);
  const [saving, setSaving] = useState(false);
  const set = (patch: Partial<RecurrenceDraft>) => setDraft((current) => ({ ...current, ...patch }));
  const problem = recurrenceProblem(draft);
  const number = (value: string, fallback: number) => {
    const parsed = Number.parseInt(value, 10);
    return Number.isFinite(parsed) && parsed > 0 ? parsed : fallback;
  };
  const run = async (action: () => Promise<boolean> | boolean) => {
    if (saving) return;
    setSaving(true);
    try {
      if (await action()) onClose();
    } finally {
      setSaving(false);
    }
  };
  const save = () => {
    if (problem) return;
    void run(() => onSave(draft));
  };

  const label = "flex flex-col gap-1 text-sm";
  return (
    <Dialog
      open
      onOpenChange={(open) => !open && onClose()}
      title={t("recurrence_title")}
      description={description}
      closeLabel={t("close_text")}
    >
      <form
        className="flex flex-col gap-3"
        data-testid="template-recurrence"
        onSubmit={(event) => {
          event.preventDefault();
          save();
        }}
      >
        <div className="grid grid-cols-2 gap-3">
          <label className={label}>
            {t("recurrence_frequency")}
            <select
              value={draft.frequency}
              onChange={(event) => set({ frequency: event.target.value as Frequency })}
              className={cn(inputClass, "h-9 py-1")}
            >
              {FREQUENCIES.map((frequency) => (
                <option key={frequency} value={frequency}>
                  {t(`recurrence_${frequency}`)}
                </option>
              ))}
            </select>
          </label>
          <label className={label}>
            {t("recurrence_repeat_every")}
            <span className="flex items-center gap-2">
              <input
                type="number"
                min={1}
                max={365}
                value={draft.interval}
                onChange={(event) => set({ interval: number(event.target.value, 1) })}
                className={cn(inputClass, "h-9 w-20 py-1")}
              />
              <span className="text-zinc-600 dark:text-zinc-400">
                {t(UNIT[draft.frequency], { count: draft.interval })}
              </span>
            </span>
          </label>
        </div>
        {draft.frequency === "weekly" && (
          <fieldset className="flex flex-col gap-1 text-sm">
            <legend className="mb-1">{t("recurrence_on_days")}</legend>
            <div className="flex flex-wrap gap-1">
              {WEEKDAYS.map((day, index) => {
                const on = draft.weekDays.includes(index);
                return (
                  <button
                    key={day}
                    type="button"
                    aria-pressed={on}
                    onClick={() =>
                      set({
                        weekDays: on
                          ? draft.weekDays.filter((entry) => entry !== index)
                          : [...draft.weekDays, index].sort((a, b) => a - b),
                      })
                    }
                    className={cn(
                      "rounded-md border px-2 py-1 text-xs",
                      on
                        ? "border-brand-600 bg-brand-600 text-white"
                        : "border-zinc-300 hover:bg-zinc-100 dark:border-zinc-700 dark:hover:bg-zinc-800",
                    )}
                  >
                    {t(`weekday_${day}_short`)}
                  </button>
                );
              })}
            </div>
          </fieldset>
        )}
        <div className="grid grid-cols-2 gap-3">
          {draft.frequency === "monthly" && (
            <label className={label}>
              {t("recurrence_month_day")}
              <input
                type="number"
                min={1}
                max={31}
                value={draft.monthDay}
                onChange={(event) => set({ monthDay: Math.min(31, number(event.target.value, 1)) })}
                className={cn(inputClass, "h-9 py-1")}
              />
            </label>
          )}
          <label className={label}>
            {t("recurrence_time")}
            <input
              type="time"
              required
              value={draft.time}
              onChange={(event) => set({ time: event.target.value })}
              className={cn(inputClass, "h-9 py-1")}
            />
          </label>
          <label className={label}>
            {t("recurrence_quantity")}
            <input
              type="number"
              min={1}
              max={50}
              value={draft.quantity}
              onChange={(event) => set({ quantity: Math.min(50, number(event.target.value, 1)) })}
              className={cn(inputClass, "h-9 py-1")}
            />
            <span className="text-xs text-zinc-500">
              {t(draft.quantity === 1 ? "recurrence_quantity_hint_one" : "recurrence_quantity_hint_other")}
            </span>
          </label>
          <label className={label}>
            {t("recurrence_start")}
            <input
              type="date"
              value={draft.startDate}
              onChange={(event) => set({ startDate: event.target.value })}
              className={cn(inputClass, "h-9 py-1")}
            />
          </label>
          <label className={label}>
            {t("recurrence_end")}
            <input
              type="date"
              value={draft.endDate}
              onChange={(event) => set({ endDate: event.target.value })}
              className={cn(inputClass, "h-9 py-1")}
            />
          </label>
        </div>
        <p className="text-sm" aria-live="polite" data-testid="recurrence-summary">
          <span className="font-medium">{t("recurrence_summary")}</span> {recurrenceSummary(draft, t)}
        </p>
        {problem && <p className="text-xs text-red-600">{t(`recurrence_problem_${problem}`)}</p>}
        <div className="flex justify-end gap-2">
          {onDisable && (
            <Button
              type="button"
              variant="ghost"
              className="mr-auto"
              disabled={saving}
              onClick={() => void run(onDisable)}
              data-testid="recurrence-disable"
            >
              {t("recurrence_disable")}
            </Button>
          )}
          <Button type="button" variant="secondary" onClick={onClose}>
            {t("cancel_text")}
          </Button>
          <Button type="submit" busy={saving} disabled={problem !== null}>
            {t("save_text")}
          </Button>
        </div>
      </form>
    </Dialog>
  );
}
