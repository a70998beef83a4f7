import { useQuery } from "@tanstack/react-query";
import { useEffect, useState, type ReactNode } from "react";
import { useTranslation } from "react-i18next";
import { Link } from "react-router";
import { useAuth } from "../core/auth/AuthProvider";
import { DndToggle } from "../realtime/presence/DndToggle";
import { useEnterpriseContext } from "../core/context/EnterpriseProvider";
import { cn } from "../ui/cn";
import { Skeleton } from "../ui/Feedback";
import { NameText } from "../ui/NameText";
import { countedValue, dueLabel, firstWord, greetingKey, meetingsCount, priorityKey } from "./dates";
import { fetchSummary, isPrivate, summaryKey, type TaskItem } from "./summary";
import "./home.css";

export const SUMMARY_POLL_MS = 10_000;
const COUNT_MS = 900;

/** Counts up from 0 to the value in 900 ms, again whenever the value changes. */
function useCountUp(value: number): number {
  const [shown, setShown] = useState(0);
  useEffect(() => {
    const reduced = window.matchMedia("(prefers-reduced-motion: reduce)").matches;
    if (reduced || !Number.isFinite(value) || value <= 0) {
      const frame = requestAnimationFrame(() => setShown(Number.isFinite(value) ? value : 0));
      return () => cancelAnimationFrame(frame);
    }
    const start = performance.now();
    let frame = 0;
    const step = (now: number) => {
      const t = (now - start) / COUNT_MS;
      setShown(countedValue(value, t));
      if (t < 1) frame = requestAnimationFrame(step);
    };
    frame = requestAnimationFrame(step);
    return () => cancelAnimationFrame(frame);
  }, [value]);
  return shown;
}

function Counter({ label, value, index, loading }: { label: string; value: number; index: number; loading: boolean }) {
  const shown = useCountUp(loading ? 0 : value);
  return (
    <div
      role="group"
      // one name with the final value: the count rising on screen is not read out
      aria-label={loading ? label : `${label}: ${value}`}
      style={{ animationDelay: `${index * 70}ms` }}
      className="home-counter rounded-xl border border-zinc-200 bg-white p-4 dark:border-zinc-800 dark:bg-zinc-900"
    >
      <p aria-hidden="true" className="text-sm text-zinc-600 dark:text-zinc-400">
        {label}
      </p>
      {loading ? (
        <Skeleton className="mt-2 h-8 w-12" />
      ) : (
        <p aria-hidden="true" className="mt-1 text-3xl font-semibold tabular-nums">
          {shown}
        </p>
      )}
    </div>
  );
}

function Section({
  id,
  title,
  count,
  link,
  children,
}: {
  id: string;
  title: string;
  count?: number;
  link?: { to: string; label: string };
  children: ReactNode;
}) {
  return (
    <section
      aria-labelledby={id}
      className="flex min-w-0 flex-col gap-3 rounded-xl border border-zinc-200 bg-white p-4 dark:border-zinc-800 dark:bg-zinc-900"
    >
      <div className="flex items-center justify-between gap-2">
        <h2 id={id} className="flex items-center gap-2 font-semibold">
          {title}
          {count ? (
            <span className="rounded-full bg-zinc-100 px-2 text-xs font-medium dark:bg-zinc-800">{count}</span>
          ) : null}
        </h2>
        {link ? (
          <Link to={link.to} className="text-sm text-brand-600 hover:underline dark:text-brand-100">
            {link.label}
          </Link>
        ) : null}
      </div>
      {children}
    </section>
  );
}

function EmptyState({ title, text }: { title: string; text: string }) {
  return (
    <div className="flex flex-col items-center gap-1 py-6 text-center">
      <p className="font-medium">{title}</p>
      <p className="text-sm text-zinc-600 dark:text-zinc-400">{text}</p>
    </div>
  );
}

function ListSkeleton() {
  return (
    <div className="flex flex-col gap-2" aria-hidden="true">
      {[0, 1, 2].map((row) => (
        <Skeleton key={row} className="h-9 w-full" />
      ))}
    </div>
  );
}

const TONES = {
  overdue: "text-red-600 dark:text-red-400",
  near: "text-green-700 dark:text-green-400",
  neutral: "text-zinc-500 dark:text-zinc-400",
} as const;

function TaskRow({ item, base, now, badge }: { item: TaskItem; base: string; now: Date; badge?: ReactNode }) {
  const { t } = useTranslation();
  const env = item.environment;
  const task = item.uuid ?? String(item.id);
  const to = env?.uuid
    ? `${base}/e/${encodeURIComponent(env.uuid)}/t/${encodeURIComponent(task)}/k`
    : `${base}/t/${encodeURIComponent(task)}/k`;
  const label = dueLabel(item.due_date, now);
  const done = item.pipeline?.name === "Concluído";
  return (
    <li>
      <Link
        to={to}
        className="flex min-w-0 items-center gap-3 rounded-md px-2 py-2 hover:bg-zinc-50 focus-visible:outline-2 focus-visible:outline-brand-500 dark:hover:bg-zinc-800"
      >
        <span
          aria-hidden="true"
          className={cn(
            "h-4 w-4 shrink-0 rounded-full border-2",
            done ? "border-green-600 bg-green-600" : "border-zinc-400",
          )}
        />
        <span className="min-w-0 flex-1 truncate" title={item.title}>
          {item.title}
        </span>
        <span
          title={isPrivate(item) ? undefined : (env?.name ?? undefined)}
          className="max-w-[40%] shrink-0 truncate rounded-full bg-zinc-100 px-2 py-0.5 text-xs dark:bg-zinc-800">
          {isPrivate(item) ? (
            <>
              <span aria-hidden="true">🔒 </span>
              {t("private_text")}
            </>
          ) : (
            <>
              {env?.photo ? <span aria-hidden="true">{env.photo} </span> : null}
              {env?.name ?? ""}
            </>
          )}
        </span>
        {badge}
        {label.key || label.text ? (
          <span className={cn("w-16 shrink-0 text-right text-xs font-medium", TONES[label.tone])}>
            {label.key ? t(label.key) : label.text}
          </span>
        ) : null}
      </Link>
    </li>
  );
}

const PRIORITY_TONES: Record<string, string> = {
  priority_urgent: "bg-red-100 text-red-800 dark:bg-red-950 dark:text-red-200",
  priority_high: "bg-orange-100 text-orange-800 dark:bg-orange-950 dark:text-orange-200",
  priority_medium: "bg-amber-100 text-amber-800 dark:bg-amber-950 dark:text-amber-200",
  priority_low: "bg-zinc-100 text-zinc-700 dark:bg-zinc-800 dark:text-zinc-200",
};

const QUICK_LINKS = [
  { label: "my_tasks_text", path: "/my-tasks/list", icon: "✅" },
  { label: "calendar_text", path: "/my-tasks/calendar", icon: "📅" },
  { label: "my_notes", path: "/notes", icon: "📝" },
  { label: "conversations_text", path: "/chat", icon: "💬" },
  { label: "environments_text", path: "/environments", icon: "🗂️" },
];

/** The enterprise's home: greeting, counters, agenda, priorities, conversations, quick links. */
export function HomeScreen() {
  const { t } = useTranslation();
  const { user } = useAuth();
  const { enterprise } = useEnterpriseContext();
  const uuid = enterprise?.uuid ?? "";
  const base = `/c/${encodeURIComponent(uuid)}`;
  const userId = user?.id ?? 0;
  // polled while shown; TanStack Query skips the interval while the window is hidden
  const summary = useQuery({
    queryKey: summaryKey(userId, uuid),
    queryFn: () => fetchSummary(userId, uuid),
    enabled: userId > 0 && uuid !== "",
    refetchInterval: SUMMARY_POLL_MS,
    refetchIntervalInBackground: false,
    refetchOnWindowFocus: true,
    staleTime: 5_000,
  });

  useEffect(() => {
    document.title = `${enterprise?.name || t("enterprise_fallback_name")} | Kvor`;
  }, [enterprise?.name, t]);

  const now = new Date();
  const name = firstWord(user?.name);
  const data = summary.data;
  const loading = !data;
  const meetings = meetingsCount(data?.meets ?? [], now);

  return (
    <div className="mx-auto flex w-full max-w-6xl flex-col gap-6 p-4 md:p-8">
      <header className="flex flex-col gap-1">
        <div className="flex min-w-0 items-center justify-between gap-3">
          <NameText as="h1" name={enterprise?.name ?? ""} className="text-sm font-medium text-zinc-500 dark:text-zinc-400" />
          <DndToggle />
        </div>
        <p className="text-2xl font-semibold [overflow-wrap:anywhere]">
          {t(greetingKey(now.getHours()))}
          {name ? `, ${name}` : ""} 👋
        </p>
        <p className="text-sm text-zinc-600 dark:text-zinc-400">{t("home_subtitle")}</p>
      </header>

      <section aria-labelledby="home-overview" className="flex flex-col gap-3">
        <h2 id="home-overview" className="font-semibold">
          {t("overview_text")}
        </h2>
        <div className="grid grid-cols-2 gap-3 lg:grid-cols-4">
          <Counter index={0} loading={loading} label={t("ongoing_business")} value={data?.progress_cards ?? 0} />
          <Counter index={1} loading={loading} label={t("pending_tasks")} value={data?.pending_cards ?? 0} />
          <Counter
            index={2}
            loading={loading}
            label={`${t("meetings")} ${t(meetings.today ? "today_text" : "this_week").toLowerCase()}`}
            value={meetings.value}
          />
          <Counter index={3} loading={loading} label={t("unread_messages")} value={data?.unread_messages ?? 0} />
        </div>
      </section>

      <div className="grid gap-4 lg:grid-cols-2">
        <Section
          id="home-agenda"
          title={t("today_agenda")}
          count={data?.agenda.length ?? 0}
          link={{ to: `${base}/my-tasks/calendar`, label: t("view_full_agenda") }}
        >
          {loading ? (
            <ListSkeleton />
          ) : data.agenda.length === 0 ? (
            <EmptyState title={t("agenda_empty_title")} text={t("agenda_empty_text")} />
          ) : (
            <ul className="flex flex-col">
              {data.agenda.map((item) => (
                <TaskRow key={String(item.id)} item={item} base={base} now={now} />
              ))}
            </ul>
          )}
        </Section>
        <Section
          id="home-priorities"
          title={t("my_priorities")}
          count={data?.priorities.length ?? 0}
          link={{ to: `${base}/my-tasks/list`, label: t("view_all_tasks") }}
        >
          {loading ? (
            <ListSkeleton />
          ) : data.priorities.length === 0 ? (
            <EmptyState title={t("priorities_empty_title")} text={t("priorities_empty_text")} />
          ) : (
            <ul className="flex flex-col">
              {data.priorities.map((item) => {
                const key = item.priority ? priorityKey(item.priority) : null;
                return (
                  <TaskRow
                    key={String(item.id)}
                    item={item}
                    base={base}
                    now={now}
                    badge={
                      key ? (
                        <span className={cn("shrink-0 rounded-full px-2 py-0.5 text-xs font-medium", PRIORITY_TONES[key])}>
                          {t(key)}
                        </span>
                      ) : null
                    }
                  />
                );
              })}
            </ul>
          )}
        </Section>
      </div>

      <Section
        id="home-conversations"
        title={t("recent_conversations")}
        link={{ to: `${base}/chat`, label: t("view_all_conversations") }}
      >
        <EmptyState title={t("conversations_empty_title")} text={t("conversations_empty_text")} />
      </Section>

      <section aria-labelledby="home-quick" className="flex flex-col gap-3">
        <h2 id="home-quick" className="font-semibold">
          {t("quick_access")}
        </h2>
        <ul className="flex flex-wrap gap-6">
          {QUICK_LINKS.map((link) => (
            <li key={link.path}>
              <Link
                to={base + link.path}
                className="flex w-24 flex-col items-center gap-2 rounded-md p-1 text-center text-sm focus-visible:outline-2 focus-visible:outline-brand-500"
              >
                <span
                  aria-hidden="true"
                  className="flex h-14 w-14 items-center justify-center rounded-full border border-zinc-200 bg-white text-2xl hover:bg-zinc-50 dark:border-zinc-700 dark:bg-zinc-900 dark:hover:bg-zinc-800"
                >
                  {link.icon}
                </span>
                {t(link.label)}
              </Link>
            </li>
          ))}
        </ul>
      </section>
    </div>
  );
}
