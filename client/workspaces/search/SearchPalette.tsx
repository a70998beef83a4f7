/** The ⌘K palette: environments and tasks of the enterprise, chosen with the keyboard or the pointer. */
import { Command } from "cmdk";
import { ChevronRight, Folder, Loader2, Lock, Search } from "lucide-react";
import { Dialog as DialogPrimitive } from "radix-ui";
import { memo, useCallback, useEffect, useRef, useState } from "react";
import { useTranslation } from "react-i18next";
import { useNavigate } from "react-router";
import { toast } from "@/ui/toast";
import { useAuth } from "@/core/auth/AuthProvider";
import { useEnterpriseContext } from "@/core/context/EnterpriseProvider";
import { useEnvironmentContext } from "@/core/context/EnvironmentProvider";
import { normaliseEnvironment } from "@/core/context/model";
import { loadLayoutMemory } from "@/core/frame/layout/layoutMemory";
import type { Rec } from "@/core/query/cards";
import { cn } from "@/ui/cn";
import { iconEmoji } from "../icon/colors";
import { IconBadge } from "../icon/IconPicker";
import { searchApi } from "./api";
import { Highlight } from "./Highlight";
import { isPrivateTask, taskTitle, taskUuid, type PaletteEnvironment } from "./model";
import {
  environmentPath,
  environmentTaskPath,
  privateTaskPath,
  resolveTaskEnvironment,
  type TaskEnvironment,
} from "./navigation";
import { usePaletteData, type TaskRowData } from "./usePaletteData";

/** Typing settles for this long before anything is searched. */
export const SEARCH_DEBOUNCE_MS = 400;

function useDebounced(value: string, delay: number): string {
  const [settled, setSettled] = useState(value);
  useEffect(() => {
    const timer = setTimeout(() => setSettled(value), delay);
    return () => clearTimeout(timer);
  }, [value, delay]);
  return settled;
}

/** The round badge of an environment: its emoji, else its initial on its colour. */
function EnvironmentBadge({
  environment,
  small = false,
}: {
  environment: PaletteEnvironment;
  small?: boolean;
}) {
  const size = small ? "h-3.5 w-3.5 text-[8px]" : "h-5 w-5 text-[10px]";
  const emoji = iconEmoji(environment.photo);
  if (emoji) return <IconBadge emoji={emoji} color={null} size={small ? 14 : 20} />;
  return (
    <span
      aria-hidden="true"
      className={cn(
        "flex shrink-0 items-center justify-center rounded-full bg-zinc-400 font-semibold text-white uppercase dark:bg-zinc-600",
        size,
      )}
      style={environment.color ? { backgroundColor: environment.color } : undefined}
    >
      {environment.name.trim().charAt(0) || "?"}
    </span>
  );
}

const itemClass =
  "flex cursor-pointer items-center gap-3 rounded-md px-3 py-2 text-sm text-zinc-800 select-none data-[selected=true]:bg-zinc-100 dark:text-zinc-100 dark:data-[selected=true]:bg-zinc-800";
const groupClass =
  "[&_[cmdk-group-heading]]:px-3 [&_[cmdk-group-heading]]:pt-3 [&_[cmdk-group-heading]]:pb-1 [&_[cmdk-group-heading]]:text-xs [&_[cmdk-group-heading]]:font-semibold [&_[cmdk-group-heading]]:tracking-wide [&_[cmdk-group-heading]]:text-zinc-500 [&_[cmdk-group-heading]]:uppercase dark:[&_[cmdk-group-heading]]:text-zinc-400";

function LoadingRow({ label }: { label: string }) {
  return (
    <Command.Loading label={label}>
      <div className="flex items-center gap-2 px-3 py-2 text-sm text-zinc-500 dark:text-zinc-400">
        <Loader2 aria-hidden="true" size={14} className="animate-spin" />
        {label}
      </div>
    </Command.Loading>
  );
}

export function SearchPalette({
  open,
  onOpenChange,
}: {
  open: boolean;
  onOpenChange: (open: boolean) => void;
}) {
  const { t } = useTranslation();
  const [text, setText] = useState("");
  const term = useDebounced(text.trim(), SEARCH_DEBOUNCE_MS);
  const settling = text.trim() !== term;
  const { enterprise } = useEnterpriseContext();
  const { user } = useAuth();
  const { environment: current, handleEnvironmentChange } = useEnvironmentContext();
  const navigate = useNavigate();
  const enterpriseId = enterprise?.id ?? 0;
  const enterpriseUuid = enterprise?.uuid ?? "";
  const data = usePaletteData(enterpriseId, term, open);

  const close = useCallback(
    (next: boolean) => {
      if (!next) setText("");
      onOpenChange(next);
    },
    [onOpenChange],
  );

  const makeCurrent = (record: Rec | null) => {
    const environment = normaliseEnvironment(record);
    if (environment && environment.uuid !== current?.uuid) handleEnvironmentChange(environment);
  };

  const chooseEnvironment = (environment: PaletteEnvironment) => {
    close(false);
    const memory = user ? loadLayoutMemory(user.id, enterpriseId) : null;
    const target = environmentPath(enterpriseUuid, environment.uuid, memory);
    if (target === window.location.pathname) return;
    makeCurrent(environment.record);
    void navigate(target);
  };

  const chooseTask = async (card: Rec) => {
    close(false);
    if (isPrivateTask(card)) {
      const target = privateTaskPath(enterpriseUuid, card);
      if (target) void navigate(target);
      return;
    }
    let found: TaskEnvironment | null = null;
    try {
      found = await resolveTaskEnvironment(card, {
        cached: data.known,
        columnEnvironment: data.columnEnvironment,
        loadWithRelations: (cardId) => searchApi.cardWithRelations(cardId),
      });
    } catch {
      found = null;
    }
    const target = found ? environmentTaskPath(enterpriseUuid, found.uuid, card) : null;
    if (!found || !target) {
      toast.error(t("global_search_task_unavailable"));
      return;
    }
    if (found.environment) makeCurrent(found.environment.record);
    void navigate(target, { replace: true });
  };

  // rows keep one select handler for their whole life, reading the latest state through it
  const handlers = useRef({ chooseEnvironment, chooseTask });
  useEffect(() => {
    handlers.current = { chooseEnvironment, chooseTask };
  });
  const onEnvironment = useCallback(
    (environment: PaletteEnvironment) => handlers.current.chooseEnvironment(environment),
    [],
  );
  const onTask = useCallback((card: Rec) => void handlers.current.chooseTask(card), []);

  // the highlighted row: the first one whenever the rows change under it or the text changes
  const [picked, setPicked] = useState({ term, value: "" });
  const values = [
    ...data.environments.map((environment) => `environment:${environment.uuid}`),
    ...data.taskRows.map((row) => `task:${taskUuid(row.card)}`),
  ];
  const highlighted =
    picked.term === term && values.includes(picked.value) ? picked.value : (values[0] ?? "");
  const onHighlight = useCallback((value: string) => setPicked({ term, value }), [term]);

  const hasText = text.trim() !== "";
  const busy = settling || data.refreshing;
  const showEnvironmentsLoading =
    data.environments.length === 0 && (data.environmentsLoading || (hasText && busy));
  const showTasksLoading = data.taskRows.length === 0 && (data.tasksLoading || (hasText && busy));
  const nothing =
    !showEnvironmentsLoading &&
    !showTasksLoading &&
    !busy &&
    !data.failed &&
    data.environments.length === 0 &&
    data.taskRows.length === 0;

  return (
    <DialogPrimitive.Root open={open} onOpenChange={close}>
      <DialogPrimitive.Portal>
        <DialogPrimitive.Overlay className="fixed inset-0 z-40 bg-black/50" />
        <DialogPrimitive.Content
          data-testid="search-palette"
          className="fixed top-[12vh] left-1/2 z-50 flex max-h-[min(36rem,76vh)] w-[min(40rem,calc(100vw-2rem))] -translate-x-1/2 flex-col overflow-hidden rounded-xl border border-zinc-200 bg-white text-zinc-900 shadow-2xl focus:outline-none dark:border-zinc-700 dark:bg-zinc-900 dark:text-zinc-100"
        >
          <DialogPrimitive.Title className="sr-only">{t("global_search_title")}</DialogPrimitive.Title>
          <DialogPrimitive.Description className="sr-only">
            {t("global_search_help")}
          </DialogPrimitive.Description>
          <Command
            shouldFilter={false}
            loop
            value={highlighted}
            onValueChange={onHighlight}
            label={t("global_search_title")}
            className="flex min-h-0 flex-1 flex-col"
          >
            <div className="flex items-center gap-2 border-b border-zinc-200 px-4 dark:border-zinc-700">
              {hasText && busy ? (
                <Loader2 aria-hidden="true" size={16} className="shrink-0 animate-spin text-zinc-400" />
              ) : (
                <Search aria-hidden="true" size={16} className="shrink-0 text-zinc-400" />
              )}
              <Command.Input
                value={text}
                onValueChange={setText}
                placeholder={t("global_search_placeholder")}
                maxLength={200}
                className="h-12 w-full bg-transparent text-sm outline-none placeholder:text-zinc-400 dark:placeholder:text-zinc-500"
              />
            </div>
            <Command.List
              label={t("global_search_results")}
              aria-busy={busy}
              className="min-h-0 flex-1 overflow-y-auto p-2"
            >
              {data.failed ? (
                <div role="alert" className="px-3 py-2 text-sm text-red-700 dark:text-red-300">
                  {t("global_search_failed")}
                </div>
              ) : null}
              {showEnvironmentsLoading ? (
                <LoadingRow label={t("global_search_loading_environments")} />
              ) : null}
              {data.environments.length > 0 ? (
                <Command.Group heading={t("global_search_environments")} className={groupClass}>
                  {data.environments.map((environment) => (
                    <EnvironmentRow
                      key={environment.uuid}
                      environment={environment}
                      folder={environment.folderId ? data.folderName(environment.folderId) : null}
                      term={term}
                      onSelect={onEnvironment}
                    />
                  ))}
                  {data.environmentsMore ? <MoreHint /> : null}
                </Command.Group>
              ) : null}
              {showTasksLoading ? <LoadingRow label={t("global_search_loading_items")} /> : null}
              {data.taskRows.length > 0 ? (
                <Command.Group heading={t("global_search_items")} className={groupClass}>
                  {data.taskRows.map((row) => (
                    <TaskRow key={taskUuid(row.card)} row={row} term={term} onSelect={onTask} />
                  ))}
                  {data.tasksMore ? <MoreHint /> : null}
                </Command.Group>
              ) : null}
              {nothing ? (
                <p role="status" className="px-3 py-6 text-center text-sm text-zinc-500 dark:text-zinc-400">
                  {hasText
                    ? t("global_search_no_results", { text: text.trim() })
                    : t("global_search_nothing_yet")}
                </p>
              ) : null}
            </Command.List>
            <div
              aria-hidden="true"
              className="border-t border-zinc-200 px-4 py-2 text-xs text-zinc-500 dark:border-zinc-700 dark:text-zinc-400"
            >
              {t("global_search_keys")}
            </div>
          </Command>
        </DialogPrimitive.Content>
      </DialogPrimitive.Portal>
    </DialogPrimitive.Root>
  );
}

function MoreHint() {
  const { t } = useTranslation();
  return <p className="px-3 py-2 text-xs text-zinc-500 dark:text-zinc-400">{t("global_search_refine")}</p>;
}

const EnvironmentRow = memo(function EnvironmentRow({
  environment,
  folder,
  term,
  onSelect,
}: {
  environment: PaletteEnvironment;
  folder: string | null;
  term: string;
  onSelect: (environment: PaletteEnvironment) => void;
}) {
  return (
    <Command.Item
      value={`environment:${environment.uuid}`}
      onSelect={() => onSelect(environment)}
      className={itemClass}
    >
      <EnvironmentBadge environment={environment} />
      <span className="min-w-0 flex-1 truncate" title={environment.name}>
        <Highlight text={environment.name} term={term} />
      </span>
      {folder ? (
        <span className="flex max-w-[40%] min-w-0 items-center gap-1 text-xs text-zinc-500 dark:text-zinc-400">
          <Folder aria-hidden="true" size={12} className="shrink-0" />
          <span className="truncate" title={folder}>
            {folder}
          </span>
        </span>
      ) : null}
    </Command.Item>
  );
});

const TaskRow = memo(function TaskRow({
  row,
  term,
  onSelect,
}: {
  row: TaskRowData;
  term: string;
  onSelect: (card: Rec) => void;
}) {
  const { t } = useTranslation();
  const { card, place } = row;
  const title = taskTitle(card);
  const steps = place.private
    ? [t("global_search_my_tasks")]
    : [place.folder, place.environment?.name ?? null, place.column].filter((step): step is string => !!step);
  return (
    <Command.Item value={`task:${taskUuid(card)}`} onSelect={() => onSelect(card)} className={itemClass}>
      <span className="flex min-w-0 flex-1 flex-col gap-0.5">
        <span className="truncate" title={title || undefined}>
          {title ? (
            <Highlight text={title} term={term} />
          ) : (
            <span className="italic">{t("global_search_untitled")}</span>
          )}
        </span>
        <span className="flex min-w-0 items-center gap-1 truncate text-xs text-zinc-500 dark:text-zinc-400">
          {place.private ? <Lock aria-hidden="true" size={11} className="shrink-0" /> : null}
          {place.environment ? <EnvironmentBadge environment={place.environment} small /> : null}
          {[...steps, ...place.parents].map((step, index) => (
            <span key={index} className="flex min-w-0 items-center gap-1">
              {index > 0 ? <ChevronRight aria-hidden="true" size={11} className="shrink-0" /> : null}
              <span className="truncate" title={step}>
                {step}
              </span>
            </span>
          ))}
        </span>
      </span>
    </Command.Item>
  );
});
