import { useDndContext, useDraggable, useDroppable } from "@dnd-kit/core";
import { ChevronsLeftRight, EyeOff, GripVertical, MoreHorizontal, Palette, Plus, Trash2 } from "lucide-react";
import {
  memo,
  Suspense,
  useCallback,
  useEffect,
  useMemo,
  useRef,
  useState,
  useSyncExternalStore,
  type KeyboardEvent,
  type PointerEvent,
  type ReactNode,
} from "react";
import { useTranslation } from "react-i18next";
import { Button } from "@/ui/Button";
import { Dialog } from "@/ui/Dialog";
import { Spinner } from "@/ui/Feedback";
import { cn } from "@/ui/cn";
import { Menu, Popover, Tooltip } from "@/ui/Overlays";
import { lazyNamed } from "@/core/app/lazyScreen";
import { iconEmoji } from "../icon/colors";
import { IconBadge } from "../icon/IconPicker";
import { columnColour } from "../model/card";
import { dropIds } from "../model/drop";
import type { ViewColumn } from "./boardData";
import type { Pipeline, Placement } from "../model/records";
import type { DragView } from "./dragView";

export const COLUMN_SWATCHES = [
  "#3B82F6",
  "#10B981",
  "#6366F1",
  "#8B5CF6",
  "#F59E0B",
  "#EC4899",
  "#14B8A6",
  "#EF4444",
  "#84CC16",
  "#06B6D4",
  "#F97316",
  "#6B7280",
];
export const COLUMN_EMOJIS = [
  "📌",
  "📥",
  "🚧",
  "✅",
  "🔥",
  "⭐",
  "💡",
  "🧪",
  "📦",
  "🚀",
  "⏳",
  "🎯",
  "📝",
  "💬",
  "🐞",
  "🏁",
];

/** What a column asks of the board; one stable object for every column. */
export interface ColumnActions {
  create: (view: ViewColumn, title: string, top: boolean) => void;
  loadMore: (view: ViewColumn) => void;
  rename: (view: ViewColumn, name: string) => void;
  recolour: (view: ViewColumn, choice: { color: string } | { photo: string }) => void;
  hide: (view: ViewColumn) => void;
  remove: (view: ViewColumn) => void;
  collapse: (view: ViewColumn, collapsed: boolean) => void;
}

export interface ColumnProps {
  view: ViewColumn;
  collapsed: boolean;
  canEdit: boolean;
  canManage: boolean;
  /** A card is being dragged somewhere on the board. */
  dragging: boolean;
  /** The id of the card being dragged when it comes from this column. */
  draggingCard: string | null;
  draggingColumn: boolean;
  /** The highlight and drop line of the card being carried. */
  dragView: DragView;
  loadingMore: boolean;
  renderCard: (item: Placement, view: ViewColumn) => ReactNode;
  actions: ColumnActions;
}

const itemId = (item: Placement) => String(item.card_id);

/**
 * The space before a card (or after the last one), where a drop line shows. Always 12 px with
 * -6 px margins, so a drag changes no layout; invisible and click-through. The board reads
 * the gaps' rects under the pointer (`data-gap-index`) to tell where a card would land.
 */
function Gap({ index, active, line }: { index: number; active: boolean; line: boolean }) {
  return (
    <div
      data-gap-index={index}
      className={cn("pointer-events-none relative -my-1.5 h-3", active && "z-10")}
      aria-hidden="true"
    >
      {line && (
        <div
          className="absolute inset-x-0 top-1/2 h-0.5 -translate-y-1/2 rounded bg-brand-500"
          data-testid="drop-line"
        />
      )}
    </div>
  );
}

function InlineCreate({ onSave, onClose }: { onSave: (title: string) => void; onClose: () => void }) {
  const { t } = useTranslation();
  const [text, setText] = useState("");
  const done = useRef(false);
  const finish = (save: boolean) => {
    if (done.current) return;
    done.current = true;
    if (save && text.trim() !== "") onSave(text.trim());
    onClose();
  };
  return (
    <input
      autoFocus
      value={text}
      aria-label={t("enter_the_task")}
      placeholder={t("enter_the_task")}
      onChange={(event) => setText(event.target.value)}
      onKeyDown={(event) => {
        if (event.key === "Enter") finish(true);
        if (event.key === "Escape") finish(false);
      }}
      onBlur={() => finish(true)}
      className="w-full rounded-lg border border-brand-500 bg-white px-2.5 py-2 text-sm outline-none dark:bg-zinc-900"
    />
  );
}

function ColumnTitle({
  view,
  editable,
  onRename,
}: {
  view: ViewColumn;
  editable: boolean;
  onRename: (name: string) => void;
}) {
  const { t } = useTranslation();
  const name = typeof view.column.name === "string" ? view.column.name : "";
  const [editing, setEditing] = useState(false);
  const [text, setText] = useState(name);
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);
  useEffect(
    () => () => {
      if (timer.current) clearTimeout(timer.current);
    },
    [],
  );
  if (!editing)
    return editable ? (
      <button
        type="button"
        className="min-w-0 truncate rounded text-left font-semibold hover:bg-zinc-200/60 dark:hover:bg-zinc-800"
        title={name}
        aria-label={`${t("board_rename_column")}: ${name}`}
        onClick={() => {
          setText(name);
          setEditing(true);
        }}
      >
        {name.length > 17 ? `${name.slice(0, 17)}…` : name}
      </button>
    ) : (
      <span className="min-w-0 truncate font-semibold" title={name}>
        {name.length > 17 ? `${name.slice(0, 17)}…` : name}
      </span>
    );
  return (
    <input
      autoFocus
      value={text}
      aria-label={t("board_rename_column")}
      onChange={(event) => {
        const next = event.target.value;
        setText(next);
        if (timer.current) clearTimeout(timer.current);
        // an empty name is never saved; the column keeps its last name
        if (next.trim() !== "") timer.current = setTimeout(() => onRename(next.trim()), 200);
      }}
      onKeyDown={(event) => {
        if (event.key === "Enter" || event.key === "Escape") setEditing(false);
      }}
      onBlur={() => setEditing(false)}
      className="min-w-0 flex-1 rounded border border-brand-500 bg-white px-1 font-semibold outline-none dark:bg-zinc-900"
    />
  );
}

export function ColourPicker({
  onPick,
}: {
  onPick: (choice: { color: string } | { photo: string }) => void;
}) {
  const { t } = useTranslation();
  return (
    <div className="flex w-56 flex-col gap-2">
      <div role="group" aria-label={t("board_colour")} className="grid grid-cols-6 gap-1.5">
        {COLUMN_SWATCHES.map((color) => (
          <button
            key={color}
            type="button"
            aria-label={color}
            className="size-7 rounded-full ring-offset-2 focus-visible:ring-2"
            style={{ backgroundColor: color }}
            onClick={() => onPick({ color })}
          />
        ))}
      </div>
      <div role="group" aria-label={t("board_emoji")} className="grid grid-cols-8 gap-1">
        {COLUMN_EMOJIS.map((emoji) => (
          <button
            key={emoji}
            type="button"
            aria-label={emoji}
            className="rounded text-lg hover:bg-zinc-100 dark:hover:bg-zinc-800"
            onClick={() => onPick({ photo: emoji })}
          >
            {emoji}
          </button>
        ))}
      </div>
    </div>
  );
}

function ColumnMark({ column }: { column: Pipeline }) {
  const photo = iconEmoji(column.photo);
  if (photo) return <IconBadge emoji={photo} color={null} size={16} />;
  return (
    <span
      aria-hidden="true"
      className="size-2.5 shrink-0 rounded-full"
      style={{ backgroundColor: columnColour(column) }}
    />
  );
}

interface ColumnDnd {
  header: Pick<ReturnType<typeof useDraggable>, "setNodeRef" | "listeners" | "attributes" | "isDragging">;
  /** Starts a card drag from a press or a key on one of the column's cards. */
  cardListeners?: {
    onPointerDown: (event: PointerEvent<HTMLElement>) => void;
    onKeyDown: (event: KeyboardEvent<HTMLElement>) => void;
  };
  bodyRef: (node: HTMLElement | null) => void;
  emptyRef: (node: HTMLElement | null) => void;
  collapsedRef: (node: HTMLElement | null) => void;
}

/** What a card drag carries: the pressed card, set just before the drag sensor takes the press. */
export interface CardDragData {
  type: "card";
  cardId: string;
}

function pressedCard() {
  const data: CardDragData = { type: "card", cardId: "" };
  return {
    data,
    set: (cardId: string) => {
      data.cardId = cardId;
    },
  };
}

/**
 * One column of the board: the drag source of its header and of its cards, and its drop
 * targets. Only this thin shell follows the drag-and-drop context (which changes whenever a
 * drag starts, crosses a column or ends); the column itself re-renders only when its own
 * props change. The cards are no drag sources of their own: one draggable per column takes
 * the press on any of its cards and points itself at that card, so starting or ending a drag
 * re-renders a handful of columns rather than every card.
 */
export function BoardColumn(props: ColumnProps) {
  const { view, dragging } = props;
  // Read only to stop here: every pointer move of a drag changes this context, and React looks
  // for its readers through the whole tree under the first one that does not read it; a
  // reader here keeps that search out of the column's cards.
  useDndContext();
  const header = useDraggable({
    id: view.key,
    disabled: !props.canManage || dragging,
    data: { type: "column" },
  });
  // one stable object: the drag reads `cardId` at pick-up, after the press has set it
  const [pressed] = useState(pressedCard);
  const cards = useDraggable({
    id: `cards-${view.key}`,
    disabled: !props.canEdit || props.draggingColumn,
    data: pressed.data,
  });
  const { listeners: cardSensors, setNodeRef: pointCardsAt } = cards;
  const cardListeners = useMemo<ColumnDnd["cardListeners"]>(() => {
    if (!cardSensors) return undefined;
    // the card the event belongs to, which becomes the dragged node
    const take = (target: EventTarget, root: HTMLElement): boolean => {
      const card = target instanceof Element ? target.closest<HTMLElement>("[data-card-id]") : null;
      if (!card || !root.contains(card) || !card.dataset.cardId) return false;
      pressed.set(card.dataset.cardId);
      pointCardsAt(card);
      return true;
    };
    return {
      onPointerDown: (event) => {
        if (take(event.target, event.currentTarget)) cardSensors.onPointerDown?.(event);
      },
      // a key picks a card up only when the card itself has the focus, not a button inside it
      onKeyDown: (event) => {
        const target = event.target;
        if (target instanceof HTMLElement && target.dataset.cardId && take(target, event.currentTarget))
          cardSensors.onKeyDown?.(event);
      },
    };
  }, [cardSensors, pointCardsAt, pressed]);
  const body = useDroppable({ id: view.key, data: { type: "column", column: view.key } });
  const empty = useDroppable({ id: dropIds.empty(view.key), data: { type: "zone", column: view.key } });
  const collapsedZone = useDroppable({
    id: dropIds.collapsed(view.key),
    data: { type: "zone", column: view.key },
  });
  const { setNodeRef, listeners, attributes, isDragging } = header;
  const dnd = useMemo<ColumnDnd>(
    () => ({
      header: { setNodeRef, listeners, attributes, isDragging },
      cardListeners,
      bodyRef: body.setNodeRef,
      emptyRef: empty.setNodeRef,
      collapsedRef: collapsedZone.setNodeRef,
    }),
    [
      setNodeRef,
      listeners,
      attributes,
      isDragging,
      cardListeners,
      body.setNodeRef,
      empty.setNodeRef,
      collapsedZone.setNodeRef,
    ],
  );
  return <ColumnView {...props} dnd={dnd} />;
}

/** Columns longer than this render only the cards in view. */
const VIRTUAL_FROM = 12;
const VirtualRows = lazyNamed(() => import("./VirtualRows"), "VirtualRows");

/* eslint-disable react-hooks/refs -- dnd-kit's handles (`props.dnd`: node setters, listeners,
   the drag state) are meant to be read while rendering; the rule takes them for ref values */
/** The column's header, cards and creation inputs; re-rendered only when its own props change. */
const ColumnView = memo(function ColumnView(props: ColumnProps & { dnd: ColumnDnd }) {
  const { view, collapsed, draggingCard, dragging } = props;
  const { t } = useTranslation();
  const [creating, setCreating] = useState<"top" | "bottom" | null>(null);
  const [confirmDelete, setConfirmDelete] = useState(false);
  const scrollRef = useRef<HTMLDivElement | null>(null);
  const lastRequestCount = useRef(-1);
  const header = props.dnd.header;
  const name = typeof view.column.name === "string" ? view.column.name : "";
  const items = view.items;
  // Only the cards in view and a few around them are rendered: every rendered card costs
  // each drag-and-drop update, however little of it changes.
  // The list code loads with the first long column; until then its first rows are drawn plainly.
  const virtual = items.length > VIRTUAL_FROM;
  const scrollElement = useCallback(() => scrollRef.current, []);

  // the next page when scrolled far enough, checked once per animation frame
  const frame = useRef<number | null>(null);
  const checkPaging = () => {
    if (frame.current !== null) return;
    frame.current = requestAnimationFrame(() => {
      frame.current = null;
      const node = scrollRef.current;
      if (!node || dragging || creating === "bottom" || !view.paging.has_more || props.loadingMore) return;
      if (lastRequestCount.current === items.length) return;
      const bottom = node.scrollTop + node.clientHeight;
      if (bottom >= node.scrollHeight * 0.6 || node.scrollHeight - bottom <= 800) {
        lastRequestCount.current = items.length;
        props.actions.loadMore(view);
      }
    });
  };
  useEffect(
    () => () => {
      if (frame.current !== null) cancelAnimationFrame(frame.current);
    },
    [],
  );

  const { dragView } = props;
  const hovered = useSyncExternalStore(dragView.subscribe, () => dragView.hovered(view.key));
  const lineIndex = useSyncExternalStore(dragView.subscribe, () => dragView.lineIndex(view.key));
  const withoutDragged =
    draggingCard === null ? items : items.filter((item) => itemId(item) !== draggingCard);
  const lineItem = lineIndex >= 0 ? withoutDragged[lineIndex] : undefined;
  const lineBefore = lineIndex >= 0 ? (lineItem ? itemId(lineItem) : "end") : null;

  if (collapsed)
    return (
      <section
        ref={props.dnd.collapsedRef}
        aria-label={name}
        data-testid="board-column"
        data-column-key={view.key}
        className={cn(
          "flex w-[35px] shrink-0 flex-col items-center gap-2 rounded-lg bg-zinc-100 py-2 dark:bg-zinc-800/60",
          hovered && "ring-2 ring-brand-500",
        )}
      >
        <button
          type="button"
          aria-expanded={false}
          aria-label={`${t("board_expand_column")}: ${name}`}
          onClick={() => props.actions.collapse(view, false)}
          className="flex flex-1 flex-col items-center gap-2 rounded outline-none focus-visible:ring-2 focus-visible:ring-brand-500"
        >
          <ColumnMark column={view.column} />
          <span className="text-xs text-zinc-500">{view.paging.total}</span>
          <span className="text-sm font-semibold [writing-mode:vertical-rl]">{name}</span>
        </button>
      </section>
    );

  const renderRow = (item: Placement, index: number) => {
    const id = itemId(item);
    return (
      <div
        key={id}
        data-index={index}
        className="pb-2"
        style={id === draggingCard ? { opacity: 0.4 } : undefined}
      >
        <Gap index={index} active={dragging} line={lineBefore === id} />
        {props.renderCard(item, view)}
      </div>
    );
  };

  return (
    <section
      ref={props.dnd.bodyRef}
      aria-label={name}
      data-testid="board-column"
      data-column-key={view.key}
      className={cn(
        "flex max-h-full w-72 shrink-0 flex-col rounded-lg bg-zinc-100 dark:bg-zinc-800/60",
        hovered && "ring-2 ring-brand-500",
        header.isDragging && "opacity-40",
      )}
    >
      <header
        ref={header.setNodeRef}
        {...(props.canManage ? header.listeners : {})}
        className="flex items-center gap-2 px-3 pb-1 pt-2.5 text-sm"
      >
        {props.canManage && (
          <button
            type="button"
            {...header.attributes}
            aria-roledescription={t("board_column_role")}
            aria-label={`${t("board_move_column")}: ${name}`}
            className="-ml-1.5 cursor-grab rounded text-zinc-400 hover:text-zinc-700 focus-visible:outline-2 focus-visible:outline-brand-500 dark:hover:text-zinc-200"
          >
            <GripVertical size={14} aria-hidden="true" />
          </button>
        )}
        <ColumnMark column={view.column} />
        <ColumnTitle
          view={view}
          editable={props.canManage}
          onRename={(next) => props.actions.rename(view, next)}
        />
        <span
          className="rounded-full bg-zinc-200 px-1.5 text-xs text-zinc-600 dark:bg-zinc-700 dark:text-zinc-300"
          data-testid="column-total"
          aria-label={t("board_card_count", { count: view.paging.total })}
        >
          {view.paging.total}
        </span>
        <span
          className="ml-auto flex items-center"
          onPointerDown={(event) => event.stopPropagation()}
          onKeyDown={(event) => event.stopPropagation()}
        >
          {props.canEdit && (
            <Tooltip content={t("board_add_new")}>
              <button
                type="button"
                aria-label={t("board_add_new")}
                className="rounded p-1 hover:bg-zinc-200 dark:hover:bg-zinc-700"
                onClick={() => setCreating("top")}
              >
                <Plus size={16} aria-hidden="true" />
              </button>
            </Tooltip>
          )}
          <Tooltip content={t("board_collapse_column")}>
            <button
              type="button"
              aria-label={t("board_collapse_column")}
              aria-expanded={true}
              className="rounded p-1 hover:bg-zinc-200 dark:hover:bg-zinc-700"
              onClick={() => props.actions.collapse(view, true)}
            >
              <ChevronsLeftRight size={16} aria-hidden="true" />
            </button>
          </Tooltip>
          {props.canManage && (
            <>
              <Popover
                trigger={
                  <button
                    type="button"
                    aria-label={t("board_colour_or_emoji")}
                    className="rounded p-1 hover:bg-zinc-200 dark:hover:bg-zinc-700"
                  >
                    <Palette size={16} aria-hidden="true" />
                  </button>
                }
              >
                <ColourPicker onPick={(choice) => props.actions.recolour(view, choice)} />
              </Popover>
              <Menu
                label={t("board_column_menu")}
                trigger={
                  <button
                    type="button"
                    aria-label={t("board_column_menu")}
                    className="rounded p-1 hover:bg-zinc-200 dark:hover:bg-zinc-700"
                  >
                    <MoreHorizontal size={16} aria-hidden="true" />
                  </button>
                }
                items={[
                  {
                    label: (
                      <span className="flex items-center gap-2">
                        <EyeOff size={14} aria-hidden="true" />
                        {t("board_hide_column")}
                      </span>
                    ),
                    onSelect: () => props.actions.hide(view),
                  },
                  {
                    label: (
                      <span className="flex items-center gap-2">
                        <Trash2 size={14} aria-hidden="true" />
                        {t("board_delete_column")}
                      </span>
                    ),
                    onSelect: () => setConfirmDelete(true),
                    danger: true,
                  },
                ]}
              />
            </>
          )}
        </span>
      </header>
      <div
        ref={scrollRef}
        onScroll={checkPaging}
        onPointerDown={props.dnd.cardListeners?.onPointerDown}
        onKeyDown={props.dnd.cardListeners?.onKeyDown}
        className="flex-1 overflow-y-auto px-2 pb-2 pt-1"
        data-testid="column-scroll"
      >
        {creating === "top" && (
          <div className="pb-2">
            <InlineCreate
              onSave={(title) => props.actions.create(view, title, true)}
              onClose={() => setCreating(null)}
            />
          </div>
        )}
        {items.length === 0 && creating === null ? (
          <div
            ref={props.dnd.emptyRef}
            className={cn(
              "flex items-center justify-center rounded-lg text-xs text-zinc-500",
              dragging
                ? "min-h-[200px] border-2 border-dashed border-zinc-300 dark:border-zinc-600"
                : "min-h-10",
            )}
          >
            {dragging && hovered ? t("drop_here_text") : null}
          </div>
        ) : virtual ? (
          <Suspense fallback={items.slice(0, VIRTUAL_FROM).map((item, index) => renderRow(item, index))}>
            <VirtualRows
              count={items.length}
              scrollElement={scrollElement}
              itemKey={(index) => (items[index] ? itemId(items[index]) : index)}
              renderRow={(index) => {
                const item = items[index];
                return item ? renderRow(item, index) : null;
              }}
            />
          </Suspense>
        ) : (
          items.map((item, index) => renderRow(item, index))
        )}
        {items.length > 0 && <Gap index={items.length} active={dragging} line={lineBefore === "end"} />}
        {props.loadingMore && <Spinner label={t("loading_text")} className="py-2" />}
        {creating === "bottom" && (
          <InlineCreate
            onSave={(title) => props.actions.create(view, title, false)}
            onClose={() => setCreating(null)}
          />
        )}
        {props.canEdit && creating === null && !view.paging.has_more && (
          <Button
            variant="ghost"
            size="sm"
            className="mt-1 w-full justify-start"
            onClick={() => setCreating("bottom")}
          >
            <Plus size={14} aria-hidden="true" />
            {t("new_task")}
          </Button>
        )}
      </div>
      <Dialog
        open={confirmDelete}
        onOpenChange={setConfirmDelete}
        title={t("board_delete_column_title")}
        description={t("board_delete_column_text", { name })}
        closeLabel={t("close_text")}
      >
        <div className="flex justify-end gap-2">
          <Button variant="secondary" onClick={() => setConfirmDelete(false)}>
            {t("cancel_text")}
          </Button>
          <Button
            variant="danger"
            onClick={() => {
              setConfirmDelete(false);
              props.actions.remove(view);
            }}
          >
            {t("board_delete_column")}
          </Button>
        </div>
      </Dialog>
    </section>
  );
});
/* eslint-enable react-hooks/refs */
