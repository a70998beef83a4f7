import { useQuery, useQueryClient } from "@tanstack/react-query";
import { Collapsible } from "radix-ui";
import { useEffect, useMemo, useRef, useState, type ReactNode } from "react";
import { useTranslation } from "react-i18next";
import type { TFunction } from "i18next";
import { toast } from "@/ui/toast";
import { useAuth } from "../core/auth/AuthProvider";
import { useEnterpriseContext } from "../core/context/enterpriseContext";
import { Button } from "../ui/Button";
import { Spinner } from "../ui/Feedback";
import { TextField, inputClass } from "../ui/Field";
import { Switch } from "../ui/Switch";
import { emailPreferencesKey, fetchEmailPreferences, saveEmailPreferences } from "./api";
import {
  COLLAB_SWITCHES,
  FIXED_TIMES,
  SUMMARY_INTERVALS,
  SUMMARY_SWITCHES,
  TASK_LIMITS,
  WORK_SWITCHES,
  addressShaped,
  createSaveQueue,
  customTimeCheck,
  groupPayload,
  withFixedTime,
  type EmailPreferences,
  type FixedTime,
  type PreferenceGroup,
} from "./emailPreferences";

const INTERVAL_LABELS: Record<string, string> = {
  null: "Não repetir",
  "30": "A cada 30 minutos",
  "60": "A cada 1 hora",
  "180": "A cada 3 horas",
  "360": "A cada 6 horas",
};
const FIXED_LABELS: Record<FixedTime, string> = {
  summary_morning: "summary_morning_label",
  summary_afternoon: "summary_afternoon_label",
  summary_evening: "summary_evening_label",
};

function Section({
  title,
  description,
  children,
}: {
  title: string;
  description: string;
  children: ReactNode;
}) {
  return (
    <Collapsible.Root defaultOpen className="rounded-lg border border-zinc-200 dark:border-zinc-800">
      <Collapsible.Trigger className="w-full p-4 text-left focus-visible:outline-2 focus-visible:outline-brand-500">
        <span className="block font-semibold">{title}</span>
        <span className="block text-sm text-zinc-600 dark:text-zinc-400">{description}</span>
      </Collapsible.Trigger>
      <Collapsible.Content className="flex flex-col gap-4 px-4 pb-4">{children}</Collapsible.Content>
    </Collapsible.Root>
  );
}

/** The e-mail notifications of the current enterprise; each change saves its group. */
export function EmailPreferencesSection() {
  const { t } = useTranslation();
  const { enterprise } = useEnterpriseContext();
  const uuid = enterprise?.uuid ?? "";
  if (!uuid) return null;
  return <EmailPreferencesForm key={uuid} uuid={uuid} t={t} />;
}

function EmailPreferencesForm({ uuid, t }: { uuid: string; t: TFunction }) {
  const { user } = useAuth();
  const queryClient = useQueryClient();
  const query = useQuery({ queryKey: emailPreferencesKey(uuid), queryFn: () => fetchEmailPreferences(uuid) });
  const [form, setForm] = useState<EmailPreferences | null>(null);
  const [emailError, setEmailError] = useState<string | undefined>();
  const [typedTime, setTypedTime] = useState("");
  const latest = useRef<EmailPreferences | null>(null);

  // The form takes the record once per enterprise; later answers only merge into the cache.
  useEffect(() => {
    if (query.data && !latest.current) {
      const taken = {
        ...query.data,
        preferred_notification_email: query.data.preferred_notification_email ?? user?.email ?? "",
      };
      latest.current = taken;
      setForm(taken);
    }
  }, [query.data, user?.email]);

  const queues = useMemo(() => {
    const make = () =>
      createSaveQueue<Partial<EmailPreferences>>(
        (payload) => saveEmailPreferences(uuid, payload),
        (payload) =>
          queryClient.setQueryData<EmailPreferences>(emailPreferencesKey(uuid), (old) =>
            old ? { ...old, ...payload } : old,
          ),
        () => toast.error(t("preferences_update_error")),
      );
    return { general: make(), summary: make(), work: make(), collab: make() } as const;
  }, [uuid, queryClient, t]);

  if (query.isPending || !form) return <Spinner label={t("loading_text")} />;

  const change = (group: PreferenceGroup, next: EmailPreferences) => {
    latest.current = next;
    setForm(next);
    queues[group].push(groupPayload(group, next));
  };
  const addTime = () => {
    const check = customTimeCheck(form, typedTime);
    if (!check.ok) return;
    change("summary", { ...form, summary_times: [...(form.summary_times ?? []), typedTime] });
    setTypedTime("");
  };
  const timeCheck = customTimeCheck(form, typedTime);

  const switches = (fields: readonly (keyof EmailPreferences)[], group: PreferenceGroup) =>
    fields.map((field) => (
      <Switch
        key={field}
        checked={form[field] === true}
        onCheckedChange={(on) => change(group, { ...form, [field]: on })}
      >
        {t(`pref_${field}`)}
      </Switch>
    ));

  return (
    <div className="flex flex-col gap-4">
      <Section title={t("email_notifications_title")} description={t("email_notifications_description")}>
        <TextField
          type="email"
          label={t("notification_email")}
          placeholder={t("email_placeholder")}
          value={form.preferred_notification_email ?? ""}
          error={emailError}
          onChange={(event) => {
            const text = event.target.value;
            const next = { ...form, preferred_notification_email: text };
            setEmailError(undefined);
            if (text.trim() === "" || addressShaped(text.trim())) change("general", next);
            else setForm(next);
          }}
          onBlur={(event) => {
            const text = event.target.value.trim();
            if (text !== "" && !addressShaped(text)) setEmailError(t("enter_a_valid_email"));
          }}
        />
        <label className="flex flex-col gap-1 text-sm font-medium">
          {t("email_item_limit")}
          <select
            className={inputClass}
            value={form.email_task_limit}
            onChange={(event) => change("general", { ...form, email_task_limit: Number(event.target.value) })}
          >
            {TASK_LIMITS.map((n) => (
              <option key={n} value={n}>
                {n} {t("items_text")}
              </option>
            ))}
          </select>
        </label>
        <div className="grid gap-4 sm:grid-cols-2">
          <fieldset className="flex flex-col gap-1">
            <legend className="mb-1 text-sm font-semibold">{t("pref_group_summary")}</legend>
            {switches(SUMMARY_SWITCHES, "summary")}
          </fieldset>
          <fieldset className="flex flex-col gap-1">
            <legend className="mb-1 text-sm font-semibold">{t("pref_group_work")}</legend>
            {switches(WORK_SWITCHES, "work")}
          </fieldset>
          <fieldset className="flex flex-col gap-1">
            <legend className="mb-1 text-sm font-semibold">{t("pref_group_collab")}</legend>
            {switches(COLLAB_SWITCHES, "collab")}
          </fieldset>
        </div>
      </Section>
      <Section title={t("summary_schedule_title")} description={t("summary_schedule_description")}>
        <label className="flex flex-col gap-1 text-sm font-medium">
          {t("summary_interval_label")}
          <span className="text-xs font-normal text-zinc-500 dark:text-zinc-400">
            {t("summary_interval_description")}
          </span>
          <select
            className={inputClass}
            value={String(form.summary_interval)}
            onChange={(event) =>
              change("summary", {
                ...form,
                summary_interval: event.target.value === "null" ? null : Number(event.target.value),
              })
            }
          >
            {SUMMARY_INTERVALS.map((n) => (
              <option key={String(n)} value={String(n)}>
                {INTERVAL_LABELS[String(n)]}
              </option>
            ))}
          </select>
        </label>
        <fieldset className="flex flex-col gap-1">
          <legend className="text-sm font-semibold">{t("summary_fixed_times_label")}</legend>
          <p className="text-xs text-zinc-500 dark:text-zinc-400">{t("summary_fixed_times_description")}</p>
          {(Object.keys(FIXED_TIMES) as FixedTime[]).map((field) => (
            <Switch
              key={field}
              checked={form[field]}
              onCheckedChange={(on) => {
                if (on && typedTime === FIXED_TIMES[field]) setTypedTime("");
                change("summary", withFixedTime(form, field, on));
              }}
            >
              {t(FIXED_LABELS[field])}
            </Switch>
          ))}
        </fieldset>
        <fieldset className="flex flex-col gap-2">
          <legend className="text-sm font-semibold">{t("summary_custom_times_label")}</legend>
          <p className="text-xs text-zinc-500 dark:text-zinc-400">{t("summary_custom_times_description")}</p>
          <div className="flex items-end gap-2">
            <input
              type="time"
              step={60}
              aria-label={t("select_time")}
              className={`${inputClass} w-32`}
              value={typedTime}
              onChange={(event) => setTypedTime(event.target.value)}
              onKeyDown={(event) => {
                if (event.key === "Enter") {
                  event.preventDefault();
                  addTime();
                }
              }}
            />
            <Button type="button" variant="secondary" disabled={!timeCheck.ok} onClick={addTime}>
              {t("add_time")}
            </Button>
          </div>
          {timeCheck.reserved ? (
            <p role="status" className="text-sm text-amber-700 dark:text-amber-400">
              {t("summary_reserved_time_warning", { label: t(FIXED_LABELS[timeCheck.reserved]) })}
            </p>
          ) : null}
          <ul className="flex flex-wrap gap-2">
            {(form.summary_times ?? []).map((time) => (
              <li
                key={time}
                className="flex items-center gap-1 rounded-full bg-zinc-100 px-3 py-1 text-sm dark:bg-zinc-800"
              >
                {time}
                <button
                  type="button"
                  aria-label={t("remove_time", { time })}
                  className="rounded-full px-1 text-zinc-500 hover:text-zinc-900 focus-visible:outline-2 focus-visible:outline-brand-500 dark:hover:text-zinc-100"
                  onClick={() =>
                    change("summary", {
                      ...form,
                      summary_times: (form.summary_times ?? []).filter((x) => x !== time),
                    })
                  }
                >
                  ×
                </button>
              </li>
            ))}
          </ul>
        </fieldset>
      </Section>
    </div>
  );
}
