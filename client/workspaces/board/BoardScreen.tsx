import {
  DndContext,
  DragOverlay,
  KeyboardSensor,
  MeasuringStrategy,
  PointerSensor,
  closestCenter,
  closestCorners,
  pointerWithin,
  rectIntersection,
  useSensor,
  useSensors,
  type Announcements,
  type Collision,
  type CollisionDetection,
  type DragEndEvent,
  type DragMoveEvent,
  type DragStartEvent,
} from "@dnd-kit/core";
import { arrayMove } from "@dnd-kit/sortable";
import { useQueryClient } from "@tanstack/react-query";
import { Eye, MessagesSquare, Plus, Search } from "lucide-react";
import {
  lazy,
  Suspense,
  useCallback,
  useEffect,
  useMemo,
  useRef,
  useState,
  useSyncExternalStore,
} from "react";
import { useTranslation } from "react-i18next";
import { useNavigate, useParams, useSearchParams } from "react-router";
import { toast } from "@/ui/toast";
import { statusOf } from "@/core/api/errors";
import { useAuth } from "@/core/auth/AuthProvider";
import { useEnterpriseContext } from "@/core/context/EnterpriseProvider";
import { useEnvironmentContext } from "@/core/context/EnvironmentProvider";
import { makeTarget } from "@/core/query/cards";
import { onWindowEvent } from "@/core/shared/events";
import { buildPath } from "@/core/shared/paths";
import { useEnvironmentChannel } from "@/realtime/connection/hooks";
import { Button } from "@/ui/Button";
import { useHoldsFirstScreen } from "@/core/app/idle";
import { Skeleton } from "@/ui/Feedback";
import { inputClass } from "@/ui/Field";
import { Popover } from "@/ui/Overlays";
import { cn } from "@/ui/cn";
import type { BoardArgs } from "../api/keys";
import { BOARD_VIEW_EVENTS, boardEventHandlers, refreshBoards } from "../events/boardEvents";
import { resyncAfterReconnect } from "../events/eventSequence";
import { columnColour, isCardUuid, textOf } from "../model/card";
import { columnHolding, type BoardColumnData } from "../model/columnCache";
import type { Placement } from "../model/records";
import {
  collisionRank,
  fullOrderIndex,
  parseDropId,
  resolveDrop,
  targetAtPoint,
  type DragState,
  type DropTarget,
  type LaidOut,
} from "../model/drop";
import { localTitleMatcher, reduceSearch } from "../model/search";
import { useEnvironmentPermission } from "../model/usePermission";
import * as actions from "./actions";
import { BoardCard, OverlayCard } from "./BoardCard";
import { BoardColumn, ColourPicker, type ColumnActions } from "./BoardColumn";
import { fetchNextColumnPage, nextPageOf, useBoardQuery, viewColumns, type ViewColumn } from "./boardData";
import { overlayMoves, pendingMovesOf } from "./pendingMoves";
import { NATIVE_FIELDS, fieldVisibility, listedInMenu } from "./fieldVisibility";
import { createDragView } from "./dragView";
import { BOARD_SEARCH_PARAM, paramsOnEnter, readBoardState, saveBoardState } from "./filterState";
import { MoveTaskDialog } from "./MoveTaskDialog";
import { useCardWindowEvents } from "./useCardWindowEvents";
import { TaskDetailsProvider, useTaskDetails } from "../task/TaskDetailsProvider";
import { CreateTaskButton } from "../task/CreateTaskButton";

// The task panel and its editor load only when a task is opened.
const TaskPanelHost = lazy(() => import("../task/TaskPanel"));

function TaskPanelSlot() {
  const { isOpen } = useTaskDetails();
  if (!isOpen) return null;
  return (
    <Suspense fallback={null}>
      <TaskPanelHost />
    </Suspense>
  );
}

// The environment's chat panel loads with the chat screens, on first opening.
const EnvironmentChatPanel = lazy(() => import("@/chat/environment/EnvironmentChatPanel"));
const CHAT_TOGGLE_ID = "environment-chat-toggle";

function EnvironmentChatSlot() {
  const { t } = useTranslation();
  const { environment, isChatOpen, setChatOpen } = useEnvironmentContext();
  if (!isChatOpen || !environment) return null;
  return (
    <Suspense
      fallback={
        <p role="status" className="w-80 shrink-0 border-l border-zinc-200 p-4 text-sm dark:border-zinc-800">
          {t("environment_chat.loading")}
        </p>
      }
    >
      <EnvironmentChatPanel
        key={String(environment.id)}
        environment={environment}
        onClose={() => {
          setChatOpen(false);
          document.getElementById(CHAT_TOGGLE_ID)?.focus();
        }}
      />
    </Suspense>
  );
}

/** The board with the environment's chat beside it and the task panel over it. */
export function BoardScreen() {
  return (
    <TaskDetailsProvider>
      <div className="flex h-full min-h-0 min-w-0 flex-1">
        <BoardView />
        <EnvironmentChatSlot />
      </div>
      <TaskPanelSlot />
    </TaskDetailsProvider>
  );
}
import { useCollapsed, useColumnPages, useInputDefinitions, useVisibilityMap } from "./useBoardState";

// The drag-and-drop settings are constants: a new object on each render would make the
// context measure and notify again.
const MEASURING = { droppable: { strategy: MeasuringStrategy.BeforeDragging } };
const AUTO_SCROLL = {
  acceleration: 12,
  interval: 16,
  threshold: { x: 0.2, y: 0.25 },
  canScroll: (element: Element) =>
    element.scrollHeight > element.clientHeight || element.scrollWidth > element.clientWidth,
};

/** The drag-and-drop context's id, which is also the id of its read-out instructions. */
const BOARD_DND_ID = "board-dnd";

const itemId = (item: Placement) => String(item.card_id);

type Point = { x: number; y: number };

/**
 * Card drags look at the board's columns only (the column under the pointer, else the one the
 * dragged card overlaps most, else the last one found); which gap or card of that column lies
 * under the pointer is read from its rendered rects (`targetUnder`). Columns drag among
 * columns only.
 */
function makeCollision(): { detect: CollisionDetection; reset: () => void; point: () => Point | null } {
  const lastTarget: { current: Collision | null } = { current: null };
  const lastPoint: { current: Point | null } = { current: null };
  const detect: CollisionDetection = (args) => {
    const active = args.active.data.current as { type?: string } | undefined;
    const typeOf = (entry: { data: { current?: unknown } }) =>
      (entry.data.current as { type?: string } | undefined)?.type;
    if (active?.type === "column") {
      const containers = args.droppableContainers.filter((entry) => typeOf(entry) === "column");
      const narrow = (args.active.rect.current.initial?.width ?? 200) < 100;
      return (narrow ? closestCenter : pointerWithin)({ ...args, droppableContainers: containers });
    }
    if (active?.type !== "card") return closestCorners(args);
    const rect = args.collisionRect;
    // a keyboard drag has no pointer: the middle of the dragged card stands for it
    lastPoint.current = args.pointerCoordinates ?? {
      x: rect.left + rect.width / 2,
      y: rect.top + rect.height / 2,
    };
    const zones = {
      ...args,
      droppableContainers: args.droppableContainers.filter(
        (entry) => typeOf(entry) === "column" || typeOf(entry) === "zone",
      ),
    };
    const rank = (hits: Collision[]) =>
      [...hits].sort(
        (a, b) =>
          collisionRank(String(a.id)) - collisionRank(String(b.id)) ||
          ((b.data as { value?: number } | undefined)?.value ?? 0) -
            ((a.data as { value?: number } | undefined)?.value ?? 0),
      );
    const hit = rank(pointerWithin(zones))[0] ?? rank(rectIntersection(zones))[0] ?? lastTarget.current;
    if (hit) lastTarget.current = hit;
    return hit ? [hit] : [];
  };
  return {
    detect,
    reset: () => {
      lastTarget.current = null;
      lastPoint.current = null;
    },
    point: () => lastPoint.current,
  };
}

type ColumnRects = { gaps: (LaidOut & { index: number })[]; cards: (LaidOut & { cardId: string })[] };

/** The rects of the gaps and cards rendered in column `column`, or null when it is not on screen. */
function measureColumn(root: HTMLElement | null, column: string): ColumnRects | null {
  const section = root?.querySelector<HTMLElement>(`[data-column-key="${CSS.escape(column)}"]`);
  if (!section) return null;
  const gaps = [...section.querySelectorAll<HTMLElement>("[data-gap-index]")].map((node) => {
    const rect = node.getBoundingClientRect();
    return { index: Number(node.dataset.gapIndex), top: rect.top, bottom: rect.bottom };
  });
  const cards = [...section.querySelectorAll<HTMLElement>("[data-card-id]")].map((node) => {
    const rect = node.getBoundingClientRect();
    return { cardId: node.dataset.cardId ?? "", top: rect.top, bottom: rect.bottom };
  });
  return { gaps, cards };
}

function BoardSkeletonColumns() {
  useHoldsFirstScreen();
  return (
    <div className="flex gap-3 p-4" aria-busy="true" data-testid="board-skeleton">
      {[0, 1, 2].map((index) => (
        <div
          key={index}
          className="flex w-72 shrink-0 flex-col gap-2 rounded-lg bg-zinc-100 p-3 dark:bg-zinc-800/60"
        >
          <Skeleton className="h-5 w-32" />
          {[0, 1, 2].map((row) => (
            <Skeleton key={row} className="h-20 w-full" />
          ))}
        </div>
      ))}
    </div>
  );
}

function NewColumnButton({
  onCreate,
}: {
  onCreate: (draft: { name: string; color: string | null; photo: string | null }) => Promise<boolean>;
}) {
  const { t } = useTranslation();
  const [name, setName] = useState("");
  const [choice, setChoice] = useState<{ color: string } | { photo: string } | null>(null);
  const [saving, setSaving] = useState(false);
  const [open, setOpen] = useState(false);
  const save = async () => {
    if (name.trim() === "") {
      toast.error(t("board_column_name_required"));
      return;
    }
    if (!choice) {
      toast.error(t("board_column_colour_required"));
      return;
    }
    setSaving(true);
    const done = await onCreate({
      name: name.trim(),
      color: "color" in choice ? choice.color : null,
      photo: "photo" in choice ? choice.photo : null,
    });
    setSaving(false);
    if (done) {
      setName("");
      setChoice(null);
      setOpen(false);
    }
  };
  return (
    <div className="shrink-0" key={String(open)}>
      <Popover
        trigger={
          <Button variant="secondary" size="sm" onClick={() => setOpen(true)}>
            <Plus size={14} aria-hidden="true" />
            {t("new_column")}
          </Button>
        }
      >
        <form
          className="flex flex-col gap-2"
          onSubmit={(event) => {
            event.preventDefault();
            void save();
          }}
        >
          <input
            className={inputClass}
            autoFocus
            value={name}
            placeholder={t("board_column_name_placeholder")}
            aria-label={t("board_column_name_placeholder")}
            onChange={(event) => setName(event.target.value)}
          />
          <ColourPicker onPick={setChoice} />
          {choice && (
            <p className="text-xs text-zinc-500">
              {"color" in choice ? (
                <span
                  className="inline-block size-3 rounded-full align-middle"
                  style={{ backgroundColor: choice.color }}
                />
              ) : (
                choice.photo
              )}
            </p>
          )}
          <Button type="submit" size="sm" busy={saving}>
            {saving ? t("board_saving") : t("board_save")}
          </Button>
        </form>
      </Popover>
    </div>
  );
}

/** The board of the current environment: its columns of cards, live. */
function BoardView() {
  const { t } = useTranslation();
  const client = useQueryClient();
  const navigate = useNavigate();
  const [params, setParams] = useSearchParams();
  const { user } = useAuth();
  const { enterprise } = useEnterpriseContext();
  const { environment, setEnvironment, isRouteEnvironmentResolving, isChatOpen, setChatOpen } =
    useEnvironmentContext();
  const permission = useEnvironmentPermission();
  const canEdit = permission.hasMinPermission("edit");
  const canManage = permission.hasMinPermission("complete_access");
  const environmentId = environment?.id ?? null;
  const enterpriseId = enterprise?.id ?? null;

  // The board's URL state is kept per environment for the tab: saved when the board leaves an
  // environment, brought back on entering one whose URL carries no board parameter.
  const routeEnvironment = useParams().environment_id ?? null;
  const shown = useRef<{ uuid: string; params: URLSearchParams } | null>(null);
  useEffect(() => {
    if (routeEnvironment === null) return;
    const before = shown.current;
    if (before?.uuid === routeEnvironment) {
      shown.current = { uuid: routeEnvironment, params };
      return;
    }
    if (before) saveBoardState(before.uuid, before.params);
    const next = paramsOnEnter(params, readBoardState(routeEnvironment), before !== null);
    shown.current = { uuid: routeEnvironment, params: next ?? params };
    if (next) setParams(next, { replace: true });
  }, [routeEnvironment, params, setParams]);
  useEffect(
    () => () => {
      if (shown.current) saveBoardState(shown.current.uuid, shown.current.params);
    },
    [],
  );

  // search: the URL holds the term, the server gets one word
  const term = params.get(BOARD_SEARCH_PARAM) ?? "";
  const [searchText, setSearchText] = useState(term);
  useEffect(() => {
    const timer = setTimeout(() => {
      if (searchText === term) return;
      setParams(
        (current) => {
          const next = new URLSearchParams(current);
          if (searchText.trim() === "") next.delete(BOARD_SEARCH_PARAM);
          else next.set(BOARD_SEARCH_PARAM, searchText);
          return next;
        },
        { replace: true },
      );
    }, 300);
    return () => clearTimeout(timer);
  }, [searchText, term, setParams]);
  // The box follows the URL when the term changes from outside it: it empties on entering
  // another environment and shows a restored search, which typing would otherwise undo.
  const [seen, setSeen] = useState({ term, environment: routeEnvironment });
  if (seen.term !== term || seen.environment !== routeEnvironment) {
    setSeen({ term, environment: routeEnvironment });
    if (searchText !== term) setSearchText(term);
  }

  const args = useMemo<BoardArgs | null>(
    () =>
      environmentId === null
        ? null
        : { environmentId, search: reduceSearch(term), order: "asc", sortBy: "sort", filters: {} },
    [environmentId, term],
  );
  const board = useBoardQuery(args);
  const pages = useColumnPages(args);
  const [collapsed, setCollapsed] = useCollapsed(enterpriseId, environmentId);
  const [visibilityMap, toggleField] = useVisibilityMap(environment?.uuid ?? null, environmentId);
  const fields = useMemo(() => fieldVisibility(environment, visibilityMap), [environment, visibilityMap]);
  const inputDefinitions = useInputDefinitions(environmentId);

  // a refused board leaves the environment, once per environment
  const leftFor = useRef<number | null>(null);
  useEffect(() => {
    if (!board.isError || statusOf(board.error) !== 403 || environmentId === null || !enterprise) return;
    if (leftFor.current === environmentId) return;
    leftFor.current = environmentId;
    setEnvironment(null);
    void navigate(buildPath("/c/:uuid", { uuid: enterprise.uuid }), { replace: true });
  }, [board.isError, board.error, environmentId, enterprise, navigate, setEnvironment]);

  // The environment's card events are bound for the whole session (EnvironmentEvents); the
  // board binds only its own view events.
  const viewHandlers = useMemo(() => {
    const map = boardEventHandlers({
      client,
      user: user ? { ...user, id: user.id } : null,
      isMember: true,
      onClearFailed: () => toast.error(t("environment_clear_failed_async")),
    });
    return Object.fromEntries(
      BOARD_VIEW_EVENTS.map((name) => [name, (payload: unknown) => map[name]?.(payload)]),
    );
  }, [client, user, t]);
  useEnvironmentChannel(enterpriseId, environmentId, viewHandlers);
  useEffect(
    () =>
      onWindowEvent("kvor:ws-reconnected", () => {
        resyncAfterReconnect(client);
        refreshBoards(client);
      }),
    [client],
  );

  // drag state
  const scroller = useRef<HTMLDivElement | null>(null);
  const [drag, setDrag] = useState<(DragState & { item: Placement; frozen: ViewColumn[] }) | null>(null);
  const [draggingColumn, setDraggingColumn] = useState<string | null>(null);
  const [dragView] = useState(createDragView);
  // the last target of the current drag, read by the collision test
  const [collision] = useState(makeCollision);
  // A drag changes no layout (gaps keep their size, the line and highlights are drawn over
  // the cards), so each column's rects are read once per drag and again only after a scroll.
  const rectCache = useRef(new Map<string, ColumnRects | null>());
  const dragOn = drag !== null;
  useEffect(() => {
    if (!dragOn) return;
    const forget = () => rectCache.current.clear();
    document.addEventListener("scroll", forget, { capture: true, passive: true });
    return () => {
      document.removeEventListener("scroll", forget, { capture: true });
      forget();
    };
  }, [dragOn]);
  const dragging = drag !== null || draggingColumn !== null;
  useCardWindowEvents(client, environmentId, dragging);

  const moves = pendingMovesOf(client);
  const pendingMoves = useSyncExternalStore(moves.subscribe, moves.list, moves.list);
  const liveColumns = useMemo(
    () => overlayMoves(viewColumns(board.data, pages), pendingMoves, environmentId),
    [board.data, pages, pendingMoves, environmentId],
  );
  const matcher = useMemo(() => localTitleMatcher(term), [term]);
  const columns = useMemo(() => {
    const source = drag?.frozen ?? liveColumns;
    if (!matcher) return source;
    return source.map((view) => ({
      ...view,
      items: view.items.filter((item) => matcher(textOf(item.card.title))),
    }));
  }, [drag, liveColumns, matcher]);

  const idsByColumn = useCallback(
    (list: ViewColumn[]) => Object.fromEntries(list.map((view) => [view.key, view.items.map(itemId)])),
    [],
  );
  const columnIds = useMemo(() => idsByColumn(columns), [columns, idsByColumn]);
  const columnOfCard = useCallback(
    (cardId: string) =>
      columns.find((view) => view.items.some((item) => itemId(item) === cardId))?.key ?? null,
    [columns],
  );

  const ctx = useMemo<actions.BoardActionContext | null>(
    () =>
      environmentId === null || enterpriseId === null
        ? null
        : { client, t, environmentId, enterpriseId, user: user ? { id: user.id, name: user.name } : null },
    [client, t, environmentId, enterpriseId, user],
  );

  // paging
  const [loadingMore, setLoadingMore] = useState<Record<string, boolean>>({});
  const requested = useRef(new Set<string>());
  const loadMore = useCallback(
    (view: ViewColumn) => {
      const next = nextPageOf(view);
      if (!args || !next) return;
      const { page, cursor } = next;
      const marker = `${JSON.stringify(args)}|${view.key}|${page}`;
      if (requested.current.has(marker) || Object.values(loadingMore).some(Boolean)) return;
      requested.current.add(marker);
      setLoadingMore((current) => ({ ...current, [view.key]: true }));
      fetchNextColumnPage(client, args, view.id, { page, cursor })
        .catch(() => requested.current.delete(marker))
        .finally(() => setLoadingMore((current) => ({ ...current, [view.key]: false })));
    },
    [args, client, loadingMore],
  );
  const columnActions = useMemo<ColumnActions>(
    () => ({
      create: (view, title, top) => ctx && void actions.createCardInline(ctx, view.id, title, top),
      loadMore,
      rename: (view, name) => ctx && void actions.renameColumn(ctx, view.column, name),
      recolour: (view, choice) => ctx && void actions.recolourColumn(ctx, view.column, choice),
      hide: (view) => ctx && void actions.hideColumn(ctx, view.column),
      remove: (view) => ctx && void actions.deleteColumn(ctx, view.column),
      collapse: (view, on) => setCollapsed(view.key, on),
    }),
    [ctx, loadMore, setCollapsed],
  );

  const sensors = useSensors(
    useSensor(PointerSensor, { activationConstraint: { distance: 3 } }),
    useSensor(KeyboardSensor),
  );

  const onDragStart = (event: DragStartEvent) => {
    collision.reset();
    rectCache.current.clear();
    const data = event.active.data.current as { type?: string; cardId?: string } | undefined;
    if (data?.type === "column") {
      setDraggingColumn(String(event.active.id));
      return;
    }
    if (data?.type !== "card" || !data.cardId) return;
    const source = columns.find((view) => view.items.some((item) => itemId(item) === data.cardId));
    const item = source?.items.find((entry) => itemId(entry) === data.cardId);
    if (!source || !item) return;
    setDrag({
      cardId: data.cardId,
      sourceColumn: source.key,
      snapshot: idsByColumn(columns),
      item,
      frozen: columns,
    });
  };

  // where the dragged card would land: the zone under it, or the gap or card of the column
  // under the pointer; the drop line and the highlight change only when that does
  const targetOf = (overId: string | null): DropTarget | null => {
    if (overId === null) return null;
    if (overId.startsWith("col-")) {
      const point = collision.point();
      if (!rectCache.current.has(overId))
        rectCache.current.set(overId, measureColumn(scroller.current, overId));
      const rects = rectCache.current.get(overId);
      if (!rects || !point) return { type: "bottom", column: overId };
      return targetAtPoint(point.y, overId, rects.gaps, rects.cards);
    }
    return parseDropId(overId, columnOfCard);
  };

  const onDragMove = (event: DragMoveEvent) => {
    if (!drag) return;
    const target = targetOf(event.over ? String(event.over.id) : null);
    const resolved = resolveDrop(drag, target, columnIds);
    const line = resolved && !collapsed[resolved.column] ? resolved : null;
    dragView.set(resolved?.column ?? null, line);
  };

  const endDrag = () => {
    setDrag(null);
    setDraggingColumn(null);
    dragView.set(null, null);
  };

  const onDragEnd = (event: DragEndEvent) => {
    const overId = event.over ? String(event.over.id) : null;
    if (draggingColumn !== null) {
      const moved = draggingColumn;
      endDrag();
      if (!canManage || !ctx || overId === null || overId === moved || !board.data) return;
      const visible = columns.map((view) => view.key);
      const from = visible.indexOf(moved);
      const to = visible.indexOf(overId);
      if (from < 0 || to < 0) return;
      const nextVisible = arrayMove(visible, from, to);
      const full = [...board.data.pipelines]
        .map((column, index) => ({ column, index }))
        .sort((a, b) => (a.column.sort ?? 0) - (b.column.sort ?? 0) || a.index - b.index)
        .map(({ column }) => column);
      const keyOf = (column: BoardColumnData) =>
        columns.find((view) => view.column === column)?.key ?? `hidden-${String(column.id)}`;
      const index = fullOrderIndex(
        full.map((column) => ({ key: keyOf(column), hidden: Number(column.hide ?? 0) === 1 })),
        nextVisible,
        moved,
      );
      const movedColumn = columns[from]?.column;
      if (movedColumn && index >= 0)
        void actions.reorderColumn(
          ctx,
          movedColumn,
          full.map((column) => column.id),
          index,
        );
      return;
    }
    if (!drag) return endDrag();
    const state = drag;
    const resolved = resolveDrop(state, targetOf(overId), columnIds);
    endDrag();
    if (!resolved || !ctx) return;
    const fromView = columns.find((view) => view.key === state.sourceColumn);
    const toView = columns.find((view) => view.key === resolved.column);
    if (!fromView || !toView) return console.error("Card not found in destination after drag");
    // the neighbours the user saw at the drop place: the server puts the card between them
    // in the whole column, whatever the search hides
    const seen = toView.items.filter((item) => itemId(item) !== state.cardId);
    const after = resolved.index > 0 ? seen[resolved.index - 1] : undefined;
    const before = seen[resolved.index];
    void actions.moveCard(ctx, state.item, fromView.id, toView.id, {
      index: resolved.index,
      after: after ? after.card_id : null,
      before: before ? before.card_id : null,
    });
  };

  const accessibility = useMemo(() => {
    const announcements: Announcements = {
      onDragStart: ({ active }) => t("board_dnd_picked", { id: String(active.id) }),
      onDragOver: ({ over }) =>
        over ? t("board_dnd_over", { id: String(over.id) }) : t("board_dnd_nowhere"),
      onDragEnd: ({ over }) =>
        over ? t("board_dnd_dropped", { id: String(over.id) }) : t("board_dnd_cancelled"),
      onDragCancel: () => t("board_dnd_cancelled"),
    };
    return { announcements, screenReaderInstructions: { draggable: t("board_dnd_instructions") } };
  }, [t]);

  // the open task
  const openTask = params.get("task_id");
  const tasks = useTaskDetails();
  const [moveItem, setMoveItem] = useState<Placement | null>(null);
  const openCard = useCallback(
    (item: Placement) => {
      const card = item.card;
      if (!isCardUuid(card.uuid)) return;
      tasks.openTask(card.uuid, typeof card.title === "string" ? card.title : undefined);
    },
    [tasks],
  );
  const openPlacement = useCallback(
    (environmentUuid: string) => {
      if (enterprise && isCardUuid(environmentUuid))
        void navigate(buildPath("/c/:e/e/:v/k", { e: enterprise.uuid, v: environmentUuid }));
    },
    [enterprise, navigate],
  );

  // page title
  useEffect(() => {
    const selected = openTask
      ? columns.flatMap((view) => view.items).find((item) => item.card.uuid === openTask)
      : null;
    const selectedTitle =
      selected && typeof selected.card.title === "string" ? selected.card.title.trim() : "";
    document.title = openTask
      ? `${selectedTitle || t("board_task_title")} | Kvor`
      : `${environment?.name || t("board_environment_title")} | Kvor`;
  }, [openTask, columns, environment?.name, t]);

  // the cards shown, in board order, for previous/next in the task panel
  const { registerTaskSiblings } = tasks;
  useEffect(() => {
    registerTaskSiblings(
      columns.flatMap((view) =>
        view.items.map((item) => item.card.uuid).filter((uuid): uuid is string => isCardUuid(uuid)),
      ),
    );
  }, [columns, registerTaskSiblings]);

  // scroll back to the left on environment change
  useEffect(() => {
    scroller.current?.scrollTo({ left: 0 });
  }, [environmentId]);

  const deleteItem = useCallback(
    (item: Placement) => {
      if (!ctx) return;
      const column = columnHolding(client, ctx.environmentId, makeTarget(item.card_id, item.card.uuid));
      if (column !== null) void actions.deleteCard(ctx, item, Number(column));
    },
    [client, ctx],
  );
  const cardLabels = useMemo(
    () => ({ untitled: t("untitled_task"), role: t("board_card_role"), describedBy: BOARD_DND_ID }),
    [t],
  );
  const renderCard = useCallback(
    (item: Placement, view: ViewColumn) => (
      <BoardCard
        item={item}
        labels={cardLabels}
        columnColor={
          typeof view.column.color === "string" && view.column.color ? columnColour(view.column) : "#9ca3af"
        }
        canEdit={canEdit}
        selected={openTask !== null && item.card.uuid === openTask}
        fields={fields}
        inputDefinitions={inputDefinitions}
        environmentId={environmentId ?? 0}
        onOpen={openCard}
        onMove={setMoveItem}
        onDelete={deleteItem}
        onOpenPlacement={openPlacement}
      />
    ),
    [
      cardLabels,
      canEdit,
      openTask,
      fields,
      inputDefinitions,
      environmentId,
      openCard,
      deleteItem,
      openPlacement,
    ],
  );

  // built again only when its own inputs change, not on each drag update of the board
  const moveDialog = useMemo(
    () =>
      ctx && (
        <MoveTaskDialog
          item={moveItem}
          enterpriseId={ctx.enterpriseId}
          environmentId={ctx.environmentId}
          onClose={() => setMoveItem(null)}
        />
      ),
    [ctx, moveItem],
  );

  const loading = isRouteEnvironmentResolving || environment === null || (board.isPending && !board.data);
  const menuFields = NATIVE_FIELDS.filter((field) => listedInMenu(environment, field.legacy));
  const menuInputs = inputDefinitions.filter(
    (input) =>
      Number(input.hide ?? 0) !== 1 &&
      ["", "BOTH", "ONLY_CARD"].includes(textOf(input.view_option).toUpperCase()),
  );

  return (
    <div
      className="flex h-full min-h-0 min-w-0 flex-1 flex-col bg-white dark:bg-zinc-950"
      data-testid="board-screen"
    >
      <div className="flex flex-wrap items-center gap-2 border-b border-zinc-200 px-4 py-2 dark:border-zinc-800">
        <h1 className="mr-2 truncate text-base font-semibold">{environment?.name ?? ""}</h1>
        <label className="relative flex items-center">
          <Search size={14} aria-hidden="true" className="absolute left-2 text-zinc-400" />
          <input
            type="search"
            value={searchText}
            onChange={(event) => setSearchText(event.target.value)}
            placeholder={t("board_search_placeholder")}
            aria-label={t("board_search_placeholder")}
            className={cn(inputClass, "h-8 w-56 py-1 pl-7")}
          />
        </label>
        <Popover
          trigger={
            <Button variant="ghost" size="sm">
              <Eye size={14} aria-hidden="true" />
              {t("view_text")}
            </Button>
          }
        >
          <fieldset className="flex min-w-48 flex-col gap-1.5">
            <legend className="mb-1 text-xs font-semibold uppercase text-zinc-500">{t("view_text")}</legend>
            {menuFields.map((field) => (
              <label key={field.key} className="flex items-center gap-2">
                <input
                  type="checkbox"
                  checked={fields[field.key]}
                  onChange={(event) => toggleField(field.key, event.target.checked)}
                />
                {t(field.label)}
              </label>
            ))}
            {menuInputs.map((input) => {
              const key = `input_${String(input.input_card_id ?? input.id)}`;
              return (
                <label key={key} className="flex items-center gap-2">
                  <input
                    type="checkbox"
                    checked={visibilityMap[key] !== false}
                    onChange={(event) => toggleField(key, event.target.checked)}
                  />
                  {textOf(input.name)}
                </label>
              );
            })}
          </fieldset>
        </Popover>
        <span className="ml-auto" />
        <Button
          id={CHAT_TOGGLE_ID}
          variant="ghost"
          size="sm"
          aria-pressed={isChatOpen}
          onClick={() => setChatOpen(!isChatOpen)}
          className={cn("hidden md:inline-flex", isChatOpen && "bg-zinc-100 dark:bg-zinc-800")}
        >
          <MessagesSquare size={14} aria-hidden="true" />
          {t("chat_text")}
        </Button>
        {canEdit && environment && (
          <CreateTaskButton environment={environment} pipelines={columns.map((view) => view.column)} />
        )}
        {canManage && ctx && (
          <NewColumnButton
            onCreate={(draft) =>
              actions.createColumn(ctx, draft).then((done) => {
                if (done)
                  setTimeout(
                    () =>
                      scroller.current?.scrollTo({ left: scroller.current.scrollWidth, behavior: "smooth" }),
                    100,
                  );
                return done;
              })
            }
          />
        )}
      </div>
      {loading ? (
        <BoardSkeletonColumns />
      ) : columns.length === 0 ? (
        <div
          className="flex flex-1 flex-col items-center justify-center gap-2 p-8 text-center"
          data-testid="board-empty"
        >
          <p className="text-lg font-semibold">
            {t(canEdit ? "no_columns_in_this_environment_yet" : "no_permission_to_create_columns")}
          </p>
          <p className="text-sm text-zinc-500">
            {t(
              canEdit
                ? "start_building_new_pipeline"
                : "wait_for_an_administrator_to_create_columns_in_this_environment",
            )}
          </p>
        </div>
      ) : (
        <DndContext
          id={BOARD_DND_ID}
          sensors={sensors}
          collisionDetection={collision.detect}
          measuring={MEASURING}
          autoScroll={AUTO_SCROLL}
          accessibility={accessibility}
          onDragStart={onDragStart}
          onDragMove={onDragMove}
          onDragEnd={onDragEnd}
          onDragCancel={endDrag}
        >
          <div
            ref={scroller}
            className="flex min-h-0 flex-1 items-start gap-3 overflow-x-auto p-4"
            data-testid="board-columns"
          >
            {columns.map((view) => (
              <BoardColumn
                key={view.key}
                view={view}
                collapsed={collapsed[view.key] === true}
                canEdit={canEdit}
                canManage={canManage}
                dragging={drag !== null}
                draggingCard={drag?.sourceColumn === view.key ? drag.cardId : null}
                draggingColumn={draggingColumn !== null}
                dragView={dragView}
                loadingMore={loadingMore[view.key] === true}
                renderCard={renderCard}
                actions={columnActions}
              />
            ))}
          </div>
          <DragOverlay dropAnimation={{ duration: 180 }}>
            {drag ? (
              <div className="w-72 rotate-2 cursor-grabbing">
                {(() => {
                  const source = drag.frozen.find((view) => view.key === drag.sourceColumn);
                  return source ? (
                    <OverlayCard
                      item={drag.item}
                      columnColor={columnColour(source.column)}
                      canEdit={canEdit}
                      fields={fields}
                      inputDefinitions={inputDefinitions}
                      environmentId={environmentId ?? 0}
                      onOpen={openCard}
                      onMove={setMoveItem}
                      onDelete={deleteItem}
                      onOpenPlacement={openPlacement}
                    />
                  ) : null;
                })()}
              </div>
            ) : null}
          </DragOverlay>
        </DndContext>
      )}
      {moveDialog}
    </div>
  );
}
