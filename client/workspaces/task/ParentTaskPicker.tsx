/**
 * The creation dialog's "Subtarefa" target: the enterprise's tasks searched by title (300 ms
 * after typing), a page at a time with "Carregar mais". Only tasks placed on a board are
 * offered, since the new subtask lives on its parent's board.
 */
import { useInfiniteQuery } from "@tanstack/react-query";
import { useEffect, useState } from "react";
import { useTranslation } from "react-i18next";
import { Button } from "@/ui/Button";
import { inputClass } from "@/ui/Field";
import { cn } from "@/ui/cn";
import { ALL_CARDS_STALE_MS, workspaceKeys } from "../api/keys";
import { searchApi } from "../search/api";
import { pageOf } from "../search/paging";
import { parentChoices, type ParentChoice } from "./targets";

export function ParentTaskPicker({
  enterpriseId,
  picked,
  onPick,
  onlyEnvironmentId = null,
}: {
  enterpriseId: number;
  picked: ParentChoice | null;
  onPick: (choice: ParentChoice) => void;
  /** Lists only tasks whose first placement is on this board. */
  onlyEnvironmentId?: number | null;
}) {
  const { t } = useTranslation();
  const [text, setText] = useState("");
  const [term, setTerm] = useState("");
  useEffect(() => {
    const timer = window.setTimeout(() => setTerm(text.trim()), 300);
    return () => window.clearTimeout(timer);
  }, [text]);
  const tasks = useInfiniteQuery({
    queryKey: workspaceKeys.allCards(enterpriseId, term),
    staleTime: ALL_CARDS_STALE_MS,
    refetchOnWindowFocus: false,
    refetchOnReconnect: false,
    initialPageParam: 1,
    queryFn: ({ pageParam, signal }) => searchApi.allCardsPage(enterpriseId, term, pageParam, signal),
    getNextPageParam: (last: unknown, _pages, lastPage: number) =>
      pageOf(last).hasNext ? lastPage + 1 : undefined,
  });
  const choices = parentChoices(
    (tasks.data?.pages ?? []).flatMap((answer) => pageOf(answer).items),
    onlyEnvironmentId,
  );

  return (
    <div className="flex flex-col gap-1 text-sm">
      <span className="text-xs font-medium text-zinc-500">{t("tasks")}</span>
      <input
        type="search"
        value={text}
        maxLength={200}
        placeholder={t("search_it")}
        aria-label={t("create_task_pick_task")}
        onChange={(event) => setText(event.target.value)}
        className={cn(inputClass, "h-9 py-1")}
        data-testid="create-task-parent-search"
      />
      <ul
        className="flex max-h-40 flex-col overflow-y-auto rounded-md border border-zinc-200 dark:border-zinc-700"
        aria-label={t("create_task_pick_task")}
      >
        {choices.map((choice) => (
          <li key={choice.id}>
            <button
              type="button"
              aria-pressed={picked?.id === choice.id}
              onClick={() => onPick(choice)}
              className={cn(
                "w-full truncate px-2 py-1.5 text-left hover:bg-zinc-100 dark:hover:bg-zinc-800",
                picked?.id === choice.id &&
                  "bg-brand-50 font-medium text-brand-700 dark:bg-brand-900/40 dark:text-brand-100",
              )}
            >
              {choice.title || t("untitled_task")}
            </button>
          </li>
        ))}
        {tasks.isSuccess && choices.length === 0 && (
          <li className="px-2 py-1.5 text-zinc-500">{t("create_task_no_results")}</li>
        )}
      </ul>
      {tasks.hasNextPage && (
        <Button
          variant="link"
          size="sm"
          className="self-start"
          busy={tasks.isFetchingNextPage}
          onClick={() => void tasks.fetchNextPage()}
        >
          {t("board_load_more")}
        </Button>
      )}
    </div>
  );
}
