/** The task's activity: its history entries, oldest or newest first, five at first. */
import { formatDistanceToNow } from "date-fns";
import { enUS, ptBR } from "date-fns/locale";
import { useState } from "react";
import { useTranslation } from "react-i18next";
import { parseServerDate } from "@/core/shared/dates";
import { Avatar } from "@/ui/Feedback";
import { Button } from "@/ui/Button";
import type { HistoryEntry } from "../model/records";
import { STATUS_STYLE, type TaskStatus } from "../model/card";
import { historyMessage, localizedValues, sortHistory } from "./history";

const FIRST = 5;
const STEP = 10;

export function Activity({ entries, loading }: { entries: HistoryEntry[]; loading: boolean }) {
  const { t, i18n } = useTranslation();
  const [newestFirst, setNewestFirst] = useState(false);
  const [shown, setShown] = useState(FIRST);
  const sorted = sortHistory(entries, newestFirst);
  // oldest first: the newest `shown` entries, older ones added above them
  const visible = newestFirst ? sorted.slice(0, shown) : sorted.slice(Math.max(0, sorted.length - shown));
  const hidden = sorted.length - visible.length;
  const locale = i18n.language.startsWith("pt") ? ptBR : enUS;
  return (
    <section
      aria-labelledby="task-activity-title"
      className="flex flex-col gap-2"
      data-testid="task-activity"
    >
      <div className="flex items-center justify-between">
        <h3 id="task-activity-title" className="text-sm font-semibold">
          {t("all_activities")}
        </h3>
        <label className="flex items-center gap-1 text-xs text-zinc-500">
          <span className="sr-only">{t("sort_activity")}</span>
          <select
            value={newestFirst ? "newest" : "oldest"}
            onChange={(event) => setNewestFirst(event.target.value === "newest")}
            className="rounded border border-zinc-300 bg-transparent px-1 py-0.5 dark:border-zinc-700"
          >
            <option value="oldest">{t("oldest_first")}</option>
            <option value="newest">{t("newest_first")}</option>
          </select>
        </label>
      </div>
      {hidden > 0 && !newestFirst && (
        <Button variant="link" size="sm" className="self-start" onClick={() => setShown((n) => n + STEP)}>
          {t("show_more_history", { count: hidden })}
        </Button>
      )}
      {loading && sorted.length === 0 ? null : sorted.length === 0 ? (
        <p className="text-sm text-zinc-500">{t("no_history_description_found")}</p>
      ) : (
        <ol className="flex flex-col gap-2">
          {visible.map((entry, index) => {
            const message = historyMessage(entry);
            const values = localizedValues(message, i18n.language, t);
            const status = values.status as TaskStatus | undefined;
            if (status && status in STATUS_STYLE) values.status = t(STATUS_STYLE[status].key);
            const when = parseServerDate(entry.created_at);
            const name = entry.user?.name ?? "";
            return (
              <li
                key={String(entry.id ?? entry.history_id ?? index)}
                className="flex items-start gap-2 text-sm"
                data-testid="history-entry"
              >
                <Avatar name={name || "?"} size={24} />
                <div className="min-w-0">
                  <span className="font-medium">{name}</span>{" "}
                  <span className="text-zinc-700 dark:text-zinc-300">
                    {message.key ? t(message.key, values) : message.fallback}
                  </span>
                  {when && (
                    <time
                      dateTime={when.toISOString()}
                      title={when.toLocaleString(i18n.language)}
                      className="ml-1 text-xs text-zinc-500"
                    >
                      {formatDistanceToNow(when, { addSuffix: true, locale })}
                    </time>
                  )}
                </div>
              </li>
            );
          })}
        </ol>
      )}
      {hidden > 0 && newestFirst && (
        <Button variant="link" size="sm" className="self-start" onClick={() => setShown((n) => n + STEP)}>
          {t("show_more_history", { count: hidden })}
        </Button>
      )}
      {shown > 7 && sorted.length > 7 && (
        <Button variant="link" size="sm" className="self-start" onClick={() => setShown(FIRST)}>
          {t("show_less")}
        </Button>
      )}
    </section>
  );
}
