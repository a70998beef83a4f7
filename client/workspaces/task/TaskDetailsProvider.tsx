/**
 * The open tasks: a stack (a subtask opens over its parent), the siblings of the current view
 * for previous/next, the layout, the properties panel toggle and the read-only mode. The
 * URL's `task_id` names the task shown, so a link opens it and the browser's back closes it.
 */
import { useQueryClient } from "@tanstack/react-query";
import { createContext, useCallback, useContext, useEffect, useMemo, useState, type ReactNode } from "react";
import { useLocation, useNavigate, useSearchParams } from "react-router";
import { useEnterpriseContext } from "@/core/context/EnterpriseProvider";
import { useEnvironmentContext } from "@/core/context/EnvironmentProvider";
import { buildPath } from "@/core/shared/paths";
import { unwrappedCardApi } from "../api/cardApi";
import { isCardUuid } from "../model/card";
import { prefetchTask } from "./api";
import { resolveLayout, type TaskLayout } from "./layout";
import { adjacentTask, arrowStep, popTask, pushTask, replaceTaskUuid, sameList, stackForUrl } from "./stack";

export interface TaskDetailsValue {
  stack: string[];
  cardUuid: string | null;
  titles: Record<string, string>;
  isOpen: boolean;
  layoutMode: TaskLayout;
  isPanelOpen: boolean;
  isReadOnly: boolean;
  returnPath: string | null;
  hasPrevTask: boolean;
  hasNextTask: boolean;
  openTask: (uuid: string, title?: string, layout?: TaskLayout, readOnly?: boolean) => void;
  closeTask: () => void;
  popTask: () => void;
  registerTaskSiblings: (uuids: string[]) => void;
  goToAdjacentTask: (step: number) => void;
  replaceTaskUuid: (from: string, to: string) => void;
  setIsPanelOpen: (open: boolean) => void;
  setReadOnly: (readOnly: boolean) => void;
  setTitles: (titles: Record<string, string>) => void;
  setLayout: (layout: TaskLayout) => void;
}

const TaskDetailsContext = createContext<TaskDetailsValue | null>(null);

export function useTaskDetails(): TaskDetailsValue {
  const value = useContext(TaskDetailsContext);
  if (!value) throw new Error("useTaskDetails must be used within a TaskDetailsProvider");
  return value;
}

const narrow = () => typeof window !== "undefined" && window.innerWidth < 768;

export function TaskDetailsProvider({
  children,
  fixedLayout,
  routeTask,
}: {
  children: ReactNode;
  fixedLayout?: TaskLayout;
  /** The full-page route names its task in the path instead of `task_id`. */
  routeTask?: string;
}) {
  const client = useQueryClient();
  const navigate = useNavigate();
  const location = useLocation();
  const [params, setParams] = useSearchParams();
  const { enterprise } = useEnterpriseContext();
  const { environment, isRouteEnvironmentResolving } = useEnvironmentContext();
  const urlTask = routeTask ?? params.get("task_id");
  const [stack, setStack] = useState<string[]>(() => (urlTask && isCardUuid(urlTask) ? [urlTask] : []));
  const [titles, setTitlesState] = useState<Record<string, string>>({});
  const [siblings, setSiblings] = useState<string[]>([]);
  const [isPanelOpen, setIsPanelOpen] = useState(() => !narrow());
  const [isReadOnly, setReadOnly] = useState(false);
  const [layoutChoice, setLayoutChoice] = useState<{
    environmentId: number | null;
    layout: TaskLayout;
  } | null>(null);
  const [returnPath, setReturnPath] = useState<string | null>(null);

  // The URL leads: a task it names that is not on top becomes the only one; none empties the stack.
  const validUrlTask = urlTask && isCardUuid(urlTask) ? urlTask : null;
  const [seenUrl, setSeenUrl] = useState(validUrlTask);
  if (seenUrl !== validUrlTask) {
    setSeenUrl(validUrlTask);
    const next = stackForUrl(stack, validUrlTask);
    if (!sameList(next, stack)) setStack(next);
  }
  const cardUuid = stack[stack.length - 1] ?? null;

  const writeUrl = useCallback(
    (uuid: string | null) => {
      setParams(
        (current) => {
          const next = new URLSearchParams(current);
          if (uuid) next.set("task_id", uuid);
          else {
            next.delete("task_id");
            next.delete("open_subtask");
          }
          // the tab belongs to the task that was shown
          next.delete("tab");
          return next;
        },
        { replace: false },
      );
    },
    [setParams],
  );

  const environmentId = environment?.id ?? null;
  const layoutMode: TaskLayout =
    fixedLayout ??
    (layoutChoice && layoutChoice.environmentId === environmentId
      ? layoutChoice.layout
      : resolveLayout({ pathname: location.pathname, environment }));

  const openFull = useCallback(
    (uuid: string, readOnly?: boolean) => {
      if (!enterprise) return;
      const back = `${location.pathname}${location.search}`;
      void navigate(buildPath("/c/:e/t/:task/card", { e: enterprise.uuid, task: uuid }), {
        state: { returnPath: back, readOnly: readOnly === true },
      });
    },
    [enterprise, location.pathname, location.search, navigate],
  );

  const openTask = useCallback<TaskDetailsValue["openTask"]>(
    (uuid, title, layout, readOnly) => {
      if (isRouteEnvironmentResolving || !isCardUuid(uuid)) return;
      setReturnPath(`${location.pathname}${location.search}`);
      if (title) setTitlesState((current) => ({ ...current, [uuid]: title }));
      if (readOnly !== undefined) setReadOnly(readOnly);
      if ((layout ?? layoutMode) === "full" && !fixedLayout) {
        setStack([]);
        openFull(uuid, readOnly);
        return;
      }
      setStack((current) => pushTask(current, uuid));
      setSeenUrl(uuid);
      writeUrl(uuid);
    },
    [
      isRouteEnvironmentResolving,
      location.pathname,
      location.search,
      layoutMode,
      fixedLayout,
      openFull,
      writeUrl,
    ],
  );

  const closeTask = useCallback(() => {
    setStack([]);
    setReadOnly(false);
    setSeenUrl(null);
    sessionStorage.removeItem("current_task");
    sessionStorage.removeItem("current_subtask");
    if (fixedLayout === "full") {
      const state = location.state as { returnPath?: unknown } | null;
      const back =
        typeof state?.returnPath === "string" && state.returnPath.startsWith("/") ? state.returnPath : null;
      void navigate(back ?? (enterprise ? buildPath("/c/:e", { e: enterprise.uuid }) : "/"));
      return;
    }
    writeUrl(null);
  }, [fixedLayout, location.state, navigate, enterprise, writeUrl]);

  const pop = useCallback(() => {
    if (stack.length <= 1) return closeTask();
    const next = popTask(stack);
    setStack(next);
    const top = next[next.length - 1] ?? null;
    setSeenUrl(top);
    writeUrl(top);
  }, [stack, closeTask, writeUrl]);

  const registerTaskSiblings = useCallback((uuids: string[]) => {
    setSiblings((current) => (sameList(current, uuids) ? current : uuids));
  }, []);

  const goToAdjacentTask = useCallback(
    (step: number) => {
      const next = adjacentTask(siblings, cardUuid, step);
      if (!next) return;
      setStack([next]);
      setSeenUrl(next);
      writeUrl(next);
    },
    [siblings, cardUuid, writeUrl],
  );

  // the neighbours are read ahead
  useEffect(() => {
    for (const step of [-1, 1]) {
      const next = adjacentTask(siblings, cardUuid, step);
      if (next) prefetchTask(client, next);
    }
  }, [client, siblings, cardUuid]);

  // Up and Down step through the siblings while a task is open, unless focus is in a field
  useEffect(() => {
    if (cardUuid === null) return;
    const onKey = (event: KeyboardEvent) => {
      const step = arrowStep(event);
      if (step === null || event.defaultPrevented) return;
      if (!adjacentTask(siblings, cardUuid, step)) return;
      event.preventDefault();
      goToAdjacentTask(step);
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, [cardUuid, siblings, goToAdjacentTask]);

  const setLayout = useCallback(
    (layout: TaskLayout) => {
      setLayoutChoice({ environmentId, layout });
      if (environmentId !== null)
        void unwrappedCardApi.savePanelSize(layout).catch(() => setLayoutChoice(null));
      if (layout === "full" && cardUuid && !fixedLayout) {
        setStack([]);
        openFull(cardUuid);
      }
      if (layout !== "full" && fixedLayout === "full" && cardUuid) {
        // back to where the task was opened from, with the task open there
        const state = location.state as { returnPath?: unknown } | null;
        const back =
          typeof state?.returnPath === "string" && state.returnPath.startsWith("/")
            ? state.returnPath
            : enterprise
              ? buildPath("/c/:e", { e: enterprise.uuid })
              : "/";
        const url = new URL(back, window.location.origin);
        url.searchParams.set("task_id", cardUuid);
        void navigate(`${url.pathname}${url.search}`);
      }
    },
    [environmentId, cardUuid, fixedLayout, openFull, location.state, enterprise, navigate],
  );

  const setTitles = useCallback((next: Record<string, string>) => {
    setTitlesState((current) => ({ ...current, ...next }));
  }, []);

  const value = useMemo<TaskDetailsValue>(
    () => ({
      stack,
      cardUuid,
      titles,
      isOpen: stack.length > 0,
      layoutMode,
      isPanelOpen,
      isReadOnly,
      returnPath,
      hasPrevTask: adjacentTask(siblings, cardUuid, -1) !== null,
      hasNextTask: adjacentTask(siblings, cardUuid, 1) !== null,
      openTask,
      closeTask,
      popTask: pop,
      registerTaskSiblings,
      goToAdjacentTask,
      replaceTaskUuid: (from, to) => setStack((current) => replaceTaskUuid(current, from, to)),
      setIsPanelOpen,
      setReadOnly,
      setTitles,
      setLayout,
    }),
    [
      stack,
      cardUuid,
      titles,
      layoutMode,
      isPanelOpen,
      isReadOnly,
      returnPath,
      siblings,
      openTask,
      closeTask,
      pop,
      registerTaskSiblings,
      goToAdjacentTask,
      setTitles,
      setLayout,
    ],
  );
  return <TaskDetailsContext.Provider value={value}>{children}</TaskDetailsContext.Provider>;
}
