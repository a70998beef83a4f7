import {
  DndContext,
  DragOverlay,
  KeyboardSensor,
  PointerSensor,
  closestCenter,
  pointerWithin,
  useDraggable,
  useDroppable,
  useSensor,
  useSensors,
  type CollisionDetection,
  type DragEndEvent,
  type DragMoveEvent,
  type DragStartEvent,
} from "@dnd-kit/core";
import { useQueryClient } from "@tanstack/react-query";
import { ChevronRight, Folder, FolderOpen, GripVertical, MoreHorizontal, Plus, Star } from "lucide-react";
import { memo, useCallback, useEffect, useMemo, useState, useSyncExternalStore, type ReactNode } from "react";
import { useTranslation } from "react-i18next";
import { useFolderContext } from "@/core/app/FolderProvider";
import { useAuth } from "@/core/auth/AuthProvider";
import { useEnterpriseContext } from "@/core/context/EnterpriseProvider";
import { useEnvironmentContext } from "@/core/context/EnvironmentProvider";
import { normaliseEnvironment } from "@/core/context/model";
import { useRole } from "@/core/context/queries";
import { loadLayoutMemory, saveLayoutMemory } from "@/core/frame/layout/layoutMemory";
import { navigateTo, useLocationValue } from "@/core/frame/layout/locationStore";
import { emitWindowEvent } from "@/core/shared/events";
import { buildPath } from "@/core/shared/paths";
import { cn } from "@/ui/cn";
import { Skeleton } from "@/ui/Feedback";
import { Menu, type MenuItem } from "@/ui/Overlays";
import { iconEmoji } from "../icon/colors";
import { IconBadge, IconPicker } from "../icon/IconPicker";
import { openEnvironmentRegistration } from "../registration/openRegistration";
import { copyLink, environmentLink, useTreeActions, type TreeActions } from "./actions";
import {
  ROOT_DROPZONE,
  environmentStyleKey,
  folderStyleKey,
  useFolders,
  type FolderNode,
  type TreeEnvironment,
} from "./folders";
import { handleTreeKey } from "./keyboard";
import {
  dragOutcome,
  dropZone,
  favouriteSet,
  favouritesInOrder,
  isFolderOpen,
  parseDragId,
  sortTree,
  targetView,
  withFolderOpen,
  type DropZone,
  type SortedFolder,
} from "./model";
import { PrefetchScheduler, prefetchEnvironment } from "./prefetch";
import { usePendingTemplates } from "./templates";
import { TreeDialogs, type TreeDialog } from "./TreeDialogs";
import { NameText } from "@/ui/NameText";

const ROW =
  "group/row relative flex h-8 items-center gap-1.5 rounded-md pr-1 text-sm text-zinc-700 hover:bg-zinc-100 dark:text-zinc-200 dark:hover:bg-zinc-800";
const ITEM = "outline-none [&:focus-visible>div]:outline-2 [&:focus-visible>div]:outline-brand-500";
const ROW_BUTTON =
  "inline-flex h-6 w-6 shrink-0 items-center justify-center rounded text-zinc-500 hover:bg-zinc-200 hover:text-zinc-900 focus-visible:outline-2 focus-visible:outline-brand-500 dark:text-zinc-400 dark:hover:bg-zinc-700 dark:hover:text-zinc-100";
const INDENT = 14;

interface DropHint {
  over: string;
  zone: DropZone;
}

/**
 * The drop hint during a drag, kept outside React state so that a change re-renders only
 * the row it leaves and the row it reaches, not the whole tree.
 */
class HintStore {
  private hint: DropHint | null = null;
  private readonly listeners = new Set<() => void>();
  readonly subscribe = (listener: () => void) => {
    this.listeners.add(listener);
    return () => void this.listeners.delete(listener);
  };
  get = () => this.hint;
  set(next: DropHint | null) {
    if (next?.over === this.hint?.over && next?.zone === this.hint?.zone) return;
    this.hint = next;
    this.listeners.forEach((listener) => listener());
  }
}

function useHintFor(store: HintStore, key: string): DropZone | null {
  return useSyncExternalStore(store.subscribe, () => {
    const hint = store.get();
    return hint?.over === key ? hint.zone : null;
  });
}

/**
 * A row's menus and pickers are mounted once the pointer or the focus reaches it: until
 * then it draws the same buttons without their popover machinery, which keeps a large
 * tree quick to paint.
 */
function useArmed(): [boolean, { onPointerEnter: () => void; onFocus: () => void }] {
  const [armed, setArmed] = useState(false);
  const arm = useCallback(() => setArmed(true), []);
  return [armed, { onPointerEnter: arm, onFocus: arm }];
}

/** What rows need from the tree, passed once through props rather than a context per row. */
interface TreeView {
  uuid: string;
  canManage: boolean;
  path: string;
  currentEnvironmentUuid: string | null;
  favourites: Set<string>;
  hints: HintStore;
  isOpen: (folder: FolderNode) => boolean;
  toggle: (folder: FolderNode, open: boolean) => void;
  openEnvironment: (environment: TreeEnvironment, folder: FolderNode | null) => void;
  openFolder: (folder: FolderNode) => void;
  prefetch: PrefetchScheduler;
  actions: TreeActions;
  setDialog: (dialog: TreeDialog) => void;
  onFocusKey: (key: string) => void;
}

const hintClass = (zone: DropZone | null) => {
  if (!zone) return null;
  if (zone === "nest") return "bg-brand-100/70 ring-1 ring-brand-500 dark:bg-brand-600/30";
  return zone === "before"
    ? "before:absolute before:inset-x-1 before:-top-px before:h-0.5 before:rounded before:bg-brand-500"
    : "after:absolute after:inset-x-1 after:-bottom-px after:h-0.5 after:rounded after:bg-brand-500";
};

/** One draggable, droppable row; pointer drags start anywhere on it, keyboard drags on its grip. */
function useRowDnd(key: string) {
  const { setNodeRef: setDragRef, listeners, isDragging } = useDraggable({ id: key });
  const { setNodeRef: setDropRef } = useDroppable({ id: key });
  const setRef = useCallback(
    (node: HTMLElement | null) => {
      setDragRef(node);
      setDropRef(node);
    },
    [setDragRef, setDropRef],
  );
  const { onPointerDown, onKeyDown } = (listeners ?? {}) as {
    onPointerDown?: (event: React.PointerEvent) => void;
    onKeyDown?: (event: React.KeyboardEvent) => void;
  };
  return [setRef, onPointerDown, onKeyDown, isDragging] as const;
}

function Grip({
  label,
  onKeyDown,
  focusable,
}: {
  label: string;
  onKeyDown?: ((event: React.KeyboardEvent) => void) | undefined;
  focusable: boolean;
}) {
  return (
    <button
      type="button"
      tabIndex={focusable ? 0 : -1}
      aria-label={label}
      title={label}
      onKeyDown={onKeyDown}
      className={cn(
        ROW_BUTTON,
        "h-5 w-4 cursor-grab opacity-0 group-hover/row:opacity-100 focus-visible:opacity-100",
      )}
    >
      <GripVertical size={12} aria-hidden="true" />
    </button>
  );
}

/** The "more" button of a row and its menu. */
function RowMenu({ label, items, focusable }: { label: string; items: MenuItem[]; focusable: boolean }) {
  const trigger = (
    <button
      type="button"
      tabIndex={focusable ? 0 : -1}
      aria-label={label}
      className={cn(
        ROW_BUTTON,
        "opacity-0 group-hover/row:opacity-100 focus-visible:opacity-100 data-[state=open]:opacity-100",
      )}
    >
      <MoreHorizontal size={14} aria-hidden="true" />
    </button>
  );
  return <Menu label={label} items={items} trigger={trigger} />;
}

const EnvironmentRow = memo(function EnvironmentRow({
  environment,
  folder,
  depth,
  view,
  focused,
}: {
  environment: TreeEnvironment;
  folder: FolderNode | null;
  depth: number;
  view: TreeView;
  focused: boolean;
}) {
  const { t } = useTranslation();
  const key = environmentStyleKey(environment.id);
  const [rowRef, onRowPointerDown, onGripKeyDown, isDragging] = useRowDnd(key);
  const zone = useHintFor(view.hints, key);
  const [armed, arm] = useArmed();
  const active = view.currentEnvironmentUuid === environment.uuid;
  const favourite = view.favourites.has(String(environment.id));
  const manage = view.canManage && environment.can_manage !== false;
  const favouriteLabel = t(favourite ? "remove_from_favorites" : "add_to_favorites");
  const items: MenuItem[] = [
    { label: favouriteLabel, onSelect: () => void view.actions.toggleFavorite(environment.id) },
    { label: t("copy_link"), onSelect: () => void copyLink(t, environmentLink(view.uuid, environment.uuid)) },
    ...(manage
      ? [
          {
            label: t("exclude_item"),
            danger: true,
            onSelect: () => view.setDialog({ kind: "delete-environment", environment }),
          },
        ]
      : []),
  ];
  const badge = (
    <IconBadge color={environment.color} emoji={environment.photo} initial={environment.name} size={16} />
  );
  const iconButton = (
    <button
      type="button"
      tabIndex={focused ? 0 : -1}
      aria-label={t("change_icon")}
      className="inline-flex shrink-0 rounded-full focus-visible:outline-2 focus-visible:outline-brand-500"
    >
      {badge}
    </button>
  );
  return (
    <li
      role="treeitem"
      aria-level={depth + 1}
      aria-selected={active}
      aria-label={environment.name}
      data-tree-key={key}
      tabIndex={focused ? 0 : -1}
      onFocus={(event) => {
        arm.onFocus();
        if (event.target === event.currentTarget) view.onFocusKey(key);
      }}
      className={ITEM}
    >
      <div
        ref={rowRef}
        onPointerDown={onRowPointerDown}
        onPointerEnter={() => {
          arm.onPointerEnter();
          view.prefetch.enter(environment.id);
        }}
        onPointerLeave={() => view.prefetch.leave(environment.id)}
        onClick={() => view.openEnvironment(environment, folder)}
        data-testid={`tree-row-${key}`}
        className={cn(
          ROW,
          "cursor-pointer",
          active && "bg-zinc-200/70 font-medium text-zinc-900 dark:bg-zinc-800 dark:text-white",
          isDragging && "opacity-40",
          hintClass(zone),
        )}
        style={{ paddingLeft: 4 + depth * INDENT }}
      >
        {armed ? (
          <Grip label={t("reorder_text")} onKeyDown={onGripKeyDown} focusable={focused} />
        ) : (
          <span aria-hidden="true" className="w-4 shrink-0" />
        )}
        {/* the width of a folder's chevron, so that icons line up */}
        <span aria-hidden="true" className="w-5 shrink-0" />
        {manage ? (
          <RowActions>
            {armed ? (
              <IconPicker
                color={environment.color}
                emoji={environment.photo}
                label={t("change_icon")}
                onColor={(color) => void view.actions.setEnvironmentIcon(environment.id, { color })}
                onEmoji={(emoji) => void view.actions.setEnvironmentIcon(environment.id, { emoji })}
              >
                {iconButton}
              </IconPicker>
            ) : (
              iconButton
            )}
          </RowActions>
        ) : (
          badge
        )}
        <NameText name={environment.name} className="flex-1" />
        <RowActions>
          {armed || favourite ? (
            <button
              type="button"
              tabIndex={focused ? 0 : -1}
              aria-label={favouriteLabel}
              aria-pressed={favourite}
              onClick={() => void view.actions.toggleFavorite(environment.id)}
              className={cn(
                ROW_BUTTON,
                !favourite && "opacity-0 group-hover/row:opacity-100 focus-visible:opacity-100",
              )}
            >
              <Star
                size={13}
                aria-hidden="true"
                className={favourite ? "fill-amber-400 text-amber-500" : undefined}
              />
            </button>
          ) : null}
          {view.canManage && armed ? (
            <RowMenu
              focusable={focused}
              label={t("environment_options", { name: environment.name })}
              items={items}
            />
          ) : null}
        </RowActions>
      </div>
    </li>
  );
});

/** Buttons inside a row: clicks there never open the row or start a drag. */
function RowActions({ children }: { children: ReactNode }) {
  return (
    <span
      className="flex items-center"
      onClick={(event) => event.stopPropagation()}
      onPointerDown={(event) => event.stopPropagation()}
    >
      {children}
    </span>
  );
}

const FolderRow = memo(function FolderRow({
  node,
  depth,
  view,
  focusKey,
}: {
  node: SortedFolder;
  depth: number;
  view: TreeView;
  focusKey: string | null;
}) {
  const { t } = useTranslation();
  const { folder } = node;
  const key = folderStyleKey(folder.id);
  const [rowRef, onRowPointerDown, onGripKeyDown, isDragging] = useRowDnd(key);
  const zone = useHintFor(view.hints, key);
  const [armed, arm] = useArmed();
  const focused = focusKey === key;
  const open = view.isOpen(folder);
  const current = view.path.endsWith(`/f/${folder.id}`);
  const addEnvironment = () =>
    openEnvironmentRegistration({ mode: "create", folderId: folder.id, option: "environment" });
  const items: MenuItem[] = [
    { label: t("add_environment"), onSelect: addEnvironment },
    { label: t("new_subfolder"), onSelect: () => view.setDialog({ kind: "subfolder", parent: folder }) },
    { label: t("edit_folder"), onSelect: () => view.setDialog({ kind: "edit-folder", folder }) },
    { label: t("move_folder_to"), onSelect: () => view.setDialog({ kind: "move-folder", folder }) },
    {
      label: t("exclude_item"),
      danger: true,
      onSelect: () => view.setDialog({ kind: "delete-folder", folder }),
    },
  ];
  const Icon = open ? FolderOpen : Folder;
  return (
    <li
      role="treeitem"
      aria-level={depth + 1}
      aria-expanded={open}
      aria-selected={current}
      aria-label={folder.name}
      data-tree-key={key}
      tabIndex={focused ? 0 : -1}
      onFocus={(event) => {
        arm.onFocus();
        if (event.target === event.currentTarget) view.onFocusKey(key);
      }}
      className={ITEM}
    >
      <div
        ref={rowRef}
        onPointerDown={onRowPointerDown}
        onPointerEnter={arm.onPointerEnter}
        onClick={() => view.openFolder(folder)}
        data-testid={`tree-row-${key}`}
        className={cn(
          ROW,
          "cursor-pointer",
          current && "bg-zinc-200/70 font-medium dark:bg-zinc-800",
          isDragging && "opacity-40",
          hintClass(zone),
        )}
        style={{ paddingLeft: 4 + depth * INDENT }}
      >
        {armed ? (
          <Grip label={t("reorder_text")} onKeyDown={onGripKeyDown} focusable={focused} />
        ) : (
          <span aria-hidden="true" className="w-4 shrink-0" />
        )}
        <button
          type="button"
          tabIndex={-1}
          aria-label={t(open ? "collapse_text" : "expand_text")}
          onPointerDown={(event) => event.stopPropagation()}
          onClick={(event) => {
            event.stopPropagation();
            view.toggle(folder, !open);
          }}
          className={cn(ROW_BUTTON, "h-5 w-5")}
        >
          <ChevronRight
            size={13}
            aria-hidden="true"
            className={cn("transition-transform", open && "rotate-90")}
          />
        </button>
        {iconEmoji(folder.emoji) ? (
          <IconBadge emoji={folder.emoji} color={null} size={16} />
        ) : (
          <IconBadgeFolder color={folder.color} Icon={Icon} />
        )}
        <NameText name={folder.name} className="flex-1" />
        {view.canManage && armed ? (
          <RowActions>
            <button
              type="button"
              tabIndex={focused ? 0 : -1}
              aria-label={t("add_environment")}
              title={t("add_environment")}
              onClick={addEnvironment}
              className={cn(ROW_BUTTON, "opacity-0 group-hover/row:opacity-100 focus-visible:opacity-100")}
            >
              <Plus size={14} aria-hidden="true" />
            </button>
            <RowMenu focusable={focused} label={t("folder_options", { name: folder.name })} items={items} />
          </RowActions>
        ) : null}
      </div>
      {open && (node.environments.length > 0 || node.children.length > 0) ? (
        <ul role="group" className="flex flex-col gap-px">
          {node.environments.map((environment) => (
            <EnvironmentRow
              key={environment.id}
              environment={environment}
              folder={folder}
              depth={depth + 1}
              view={view}
              focused={focusKey === environmentStyleKey(environment.id)}
            />
          ))}
          {node.children.map((child) => (
            <FolderRow key={child.folder.id} node={child} depth={depth + 1} view={view} focusKey={focusKey} />
          ))}
        </ul>
      ) : null}
    </li>
  );
});

function IconBadgeFolder({ color, Icon }: { color: string | null; Icon: typeof Folder }) {
  const safe = color && /^#(?:[0-9a-f]{3}|[0-9a-f]{6})$/i.test(color) ? color : undefined;
  return (
    <Icon
      size={15}
      aria-hidden="true"
      className="shrink-0 text-zinc-500 dark:text-zinc-400"
      style={safe ? { color: safe } : undefined}
    />
  );
}

function RootDropZone({ visible, hints }: { visible: boolean; hints: HintStore }) {
  const { t } = useTranslation();
  const { setNodeRef, isOver } = useDroppable({ id: ROOT_DROPZONE });
  const zone = useHintFor(hints, ROOT_DROPZONE);
  return (
    <div
      ref={setNodeRef}
      data-testid={ROOT_DROPZONE}
      aria-hidden={!visible}
      className={cn(
        "mt-1 rounded-md border border-dashed px-2 text-xs text-zinc-500 transition-all dark:text-zinc-400",
        visible ? "h-8 border-zinc-300 py-2 dark:border-zinc-700" : "h-1 border-transparent",
        (isOver || zone !== null) && "border-brand-500 bg-brand-100/50 dark:bg-brand-600/20",
      )}
    >
      {visible ? t("drop_at_root") : null}
    </div>
  );
}

/** Keyboard drags have no pointer: the targets closest to the dragged row's centre. */
const collision: CollisionDetection = (args) =>
  args.pointerCoordinates ? pointerWithin(args) : closestCenter(args);

/** The pointer's (or, for keyboard drags, the dragged row's centre) vertical position. */
function pointerY(event: DragMoveEvent | DragEndEvent): number | null {
  const start = event.activatorEvent;
  if ("clientY" in start && typeof start.clientY === "number") return start.clientY + event.delta.y;
  const rect = event.active.rect.current.translated;
  return rect ? rect.top + rect.height / 2 : null;
}

function hintOf(event: DragMoveEvent | DragEndEvent): DropHint | null {
  const over = event.over;
  if (!over) return null;
  const id = String(over.id);
  const y = pointerY(event);
  if (y === null) return { over: id, zone: "after" };
  return { over: id, zone: dropZone(y, over.rect.top, over.rect.height, id.startsWith("folder_")) };
}

/**
 * The sidebar's environment tree: favourites, folders and environments in the user's
 * order, drag and drop, row menus and the folder and environment actions.
 */
export function SidebarTree({ uuid }: { uuid: string }) {
  const { t } = useTranslation();
  const client = useQueryClient();
  const { user } = useAuth();
  const { enterprise } = useEnterpriseContext();
  const { environment: current, handleEnvironmentChange } = useEnvironmentContext();
  const { handleFolderChange } = useFolderContext();
  const role = useRole(enterprise?.id);
  const canManage = role.isStaff;
  const folders = useFolders();
  const actions = useTreeActions(folders.enterpriseId, folders.key);
  const path = useLocationValue((pathname) => pathname);
  const pending = usePendingTemplates();
  const [dialog, setDialog] = useState<TreeDialog | null>(null);
  const [hints] = useState(() => new HintStore());
  const [activeKey, setActiveKey] = useState<string | null>(null);
  const [focusKey, setFocusKey] = useState<string | null>(null);
  const userId = user?.id ?? 0;
  const memoryOwner = `${userId}:${folders.enterpriseId}`;
  const [memoryState, setMemoryState] = useState(() => ({
    owner: memoryOwner,
    memory: loadLayoutMemory(userId, folders.enterpriseId),
  }));
  // another user or enterprise: read its memory (state adjusted while rendering)
  if (memoryState.owner !== memoryOwner)
    setMemoryState({ owner: memoryOwner, memory: loadLayoutMemory(userId, folders.enterpriseId) });
  const memory = memoryState.memory;
  const setMemory = useCallback(
    (next: ReturnType<typeof loadLayoutMemory>) => setMemoryState({ owner: memoryOwner, memory: next }),
    [memoryOwner],
  );

  const tree = folders.data;
  const sorted = useMemo(() => (tree ? sortTree(tree) : null), [tree]);
  const favourites = useMemo(() => favouriteSet(tree), [tree]);
  const favouriteRows = useMemo(
    () => (sorted ? favouritesInOrder(sorted, favourites) : []),
    [sorted, favourites],
  );
  const style = tree?.sidebar_style;

  // the current environment as the prefetch callbacks see it (they run after render)
  const [scheduler] = useState(
    () => new PrefetchScheduler((environmentId) => prefetchEnvironment(client, environmentId)),
  );
  const currentId = current?.id ?? null;
  useEffect(() => scheduler.setCurrent(currentId), [scheduler, currentId]);
  useEffect(() => () => scheduler.dispose(), [scheduler]);

  const isOpen = useCallback(
    (folder: FolderNode) => isFolderOpen(folder, style ?? {}, memory.openFoldersById, path),
    [style, memory.openFoldersById, path],
  );

  const toggle = useCallback(
    (folder: FolderNode, open: boolean) => {
      setMemory(
        saveLayoutMemory(userId, folders.enterpriseId, { openFoldersById: { [String(folder.id)]: open } }),
      );
      if (style) void actions.saveStyle(withFolderOpen(style, folder.id, open));
    },
    [userId, folders.enterpriseId, style, actions, setMemory],
  );

  const openEnvironment = useCallback(
    (environment: TreeEnvironment, folder: FolderNode | null) => {
      void scheduler.run(environment.id);
      const view = targetView(loadLayoutMemory(userId, folders.enterpriseId), environment.uuid);
      const target = buildPath(`/c/:e/e/:v/${view}`, { e: uuid, v: environment.uuid });
      if (target === window.location.pathname) return;
      const breadcrumb = folder ? [{ id: folder.id, name: folder.name, type: "FOLDER" }] : [];
      const next = normaliseEnvironment({ ...environment, folder_id: folder?.id ?? null }, breadcrumb);
      if (next) handleEnvironmentChange(next);
      navigateTo(target);
    },
    [scheduler, userId, folders.enterpriseId, uuid, handleEnvironmentChange],
  );

  const openFolder = useCallback(
    (folder: FolderNode) => {
      const target = buildPath("/c/:e/f/:f", { e: uuid, f: folder.id });
      if (target === window.location.pathname) return;
      handleFolderChange({ id: folder.id, name: folder.name, emoji: folder.emoji });
      navigateTo(target);
    },
    [uuid, handleFolderChange],
  );

  const currentEnvironmentUuid = /\/e\/([^/]+)/.exec(path)?.[1] ?? null;
  const view: TreeView = useMemo(
    () => ({
      uuid,
      canManage,
      path,
      currentEnvironmentUuid,
      favourites,
      hints,
      isOpen,
      toggle,
      openEnvironment,
      openFolder,
      prefetch: scheduler,
      actions,
      setDialog,
      onFocusKey: setFocusKey,
    }),
    [
      uuid,
      canManage,
      path,
      currentEnvironmentUuid,
      favourites,
      hints,
      isOpen,
      toggle,
      openEnvironment,
      openFolder,
      scheduler,
      actions,
    ],
  );
  const rovingKey = focusKey ?? (sorted ? firstKey(sorted) : null);

  const sensors = useSensors(
    useSensor(PointerSensor, { activationConstraint: { distance: 8 } }),
    useSensor(KeyboardSensor),
  );

  const onDragStart = (event: DragStartEvent) => {
    setActiveKey(String(event.active.id));
    hints.set(null);
  };
  const onDragMove = (event: DragMoveEvent) => hints.set(hintOf(event));
  const onDragEnd = (event: DragEndEvent) => {
    const final = hintOf(event);
    setActiveKey(null);
    hints.set(null);
    if (!final || !sorted || !tree) return;
    const outcome = dragOutcome({
      active: event.active.id,
      over: final.over,
      zone: final.zone,
      sorted,
      style: tree.sidebar_style,
    });
    if (outcome.kind === "style") void actions.saveStyle(outcome.style);
    else if (outcome.kind === "move-item") void actions.moveEnvironment(outcome.body);
    else if (outcome.kind === "move-folder")
      void actions.moveFolder(outcome.folderId, outcome.targetId).then((moved) => {
        if (moved) void actions.saveStyle(outcome.style);
      });
  };

  const activeLabel = useMemo(() => {
    const parsed = parseDragId(activeKey);
    if (!parsed || !tree || parsed.kind === "root") return "";
    const all = [...tree.environments, ...(sorted ? collectEnvironments(sorted.folders) : [])];
    if (parsed.kind === "environment") return all.find((e) => e.id === parsed.id)?.name ?? "";
    return collectFolders(tree.folders).find((f) => f.id === parsed.id)?.name ?? "";
  }, [activeKey, tree, sorted]);

  return (
    <div className="mb-3 flex flex-col gap-2" data-testid="sidebar-tree">
      {favouriteRows.length > 0 ? (
        <section aria-labelledby="tree-favourites-heading">
          <h2
            id="tree-favourites-heading"
            className="px-2 pb-1 text-xs font-medium tracking-wide text-zinc-500 uppercase dark:text-zinc-400"
          >
            {t("favorites_text")}
          </h2>
          <ul className="flex flex-col gap-px" data-testid="tree-favourites">
            {favouriteRows.map((environment) => (
              <li key={environment.id}>
                <button
                  type="button"
                  onClick={() => view.openEnvironment(environment, null)}
                  onPointerEnter={() => scheduler.enter(environment.id)}
                  onPointerLeave={() => scheduler.leave(environment.id)}
                  className={cn(
                    ROW,
                    "w-full pl-2 text-left focus-visible:outline-2 focus-visible:outline-brand-500",
                    view.currentEnvironmentUuid === environment.uuid &&
                      "bg-zinc-200/70 font-medium dark:bg-zinc-800",
                  )}
                >
                  <IconBadge
                    color={environment.color}
                    emoji={environment.photo}
                    initial={environment.name}
                    size={16}
                  />
                  <NameText name={environment.name} className="flex-1" />
                </button>
              </li>
            ))}
          </ul>
        </section>
      ) : null}
      <section aria-labelledby="tree-heading">
        <div className="flex items-center justify-between px-2 pb-1">
          <h2
            id="tree-heading"
            className="text-xs font-medium tracking-wide text-zinc-500 uppercase dark:text-zinc-400"
          >
            {t("environment_text")}
          </h2>
          {canManage ? (
            <button
              type="button"
              aria-label={t("add_environment")}
              title={t("add_environment")}
              onClick={() => openEnvironmentRegistration({ mode: "create" })}
              className={ROW_BUTTON}
            >
              <Plus size={14} aria-hidden="true" />
            </button>
          ) : null}
        </div>
        {folders.isPending && folders.fetchStatus !== "idle" ? (
          <div
            role="status"
            className="flex flex-col gap-1 px-2"
            aria-busy="true"
            aria-label={t("loading_text")}
          >
            {[0, 1, 2, 3].map((row) => (
              <Skeleton key={row} className="h-6" />
            ))}
          </div>
        ) : folders.isError ? (
          <p className="px-2 py-1 text-xs text-red-600 dark:text-red-400">
            {t("tree_load_failed")}{" "}
            <button type="button" className="underline" onClick={() => void folders.refetch()}>
              {t("try_again")}
            </button>
          </p>
        ) : sorted ? (
          <DndContext
            sensors={sensors}
            collisionDetection={collision}
            onDragStart={onDragStart}
            onDragMove={onDragMove}
            onDragEnd={onDragEnd}
            onDragCancel={() => {
              setActiveKey(null);
              hints.set(null);
            }}
            accessibility={{ screenReaderInstructions: { draggable: t("tree_drag_instructions") } }}
          >
            {sorted.folders.length === 0 && sorted.environments.length === 0 && pending.length === 0 ? (
              <p className="px-2 py-1 text-xs text-zinc-500 dark:text-zinc-400">{t("no_environments_yet")}</p>
            ) : null}
            <ul
              role="tree"
              aria-labelledby="tree-heading"
              className="flex flex-col gap-px"
              onKeyDown={(event) =>
                handleTreeKey(event, {
                  setOpen: (key, open) => {
                    const folder = findFolderByKey(sorted.folders, key);
                    if (folder) toggle(folder, open);
                  },
                  activate: (key) => {
                    const element = event.currentTarget.querySelector<HTMLElement>(
                      `[data-testid="tree-row-${key}"]`,
                    );
                    element?.click();
                  },
                })
              }
            >
              {sorted.folders.map((node) => (
                <FolderRow key={node.folder.id} node={node} depth={0} view={view} focusKey={rovingKey} />
              ))}
              {sorted.environments.map((environment) => (
                <EnvironmentRow
                  key={environment.id}
                  environment={environment}
                  folder={null}
                  depth={0}
                  view={view}
                  focused={rovingKey === environmentStyleKey(environment.id)}
                />
              ))}
              {pending.map((template) => (
                <li
                  key={template.templateId}
                  role="none"
                  aria-busy="true"
                  className={cn(ROW, "animate-pulse pl-7 text-zinc-500 dark:text-zinc-400")}
                >
                  <IconBadge emoji={iconEmoji(template.emoji) ?? "⏳"} color={null} size={16} />
                  <span className="truncate">{template.name || t("template_applying")}</span>
                </li>
              ))}
            </ul>
            <RootDropZone visible={activeKey !== null} hints={hints} />
            <DragOverlay dropAnimation={null}>
              {activeKey ? (
                <div className="rounded-md bg-white px-3 py-1.5 text-sm shadow-lg ring-1 ring-zinc-200 dark:bg-zinc-800 dark:ring-zinc-700">
                  {activeLabel}
                </div>
              ) : null}
            </DragOverlay>
          </DndContext>
        ) : null}
      </section>
      <TreeDialogs
        dialog={dialog}
        onClose={() => setDialog(null)}
        actions={actions}
        folders={tree?.folders ?? []}
        onSubfolderCreated={(parent) => {
          if (!isOpen(parent)) toggle(parent, true);
        }}
        onEnvironmentDeleted={(environment) => {
          if (currentId === environment.id) emitWindowEvent("kvor:clear-environment");
          navigateTo(buildPath("/c/:e", { e: uuid }));
        }}
      />
    </div>
  );
}

function firstKey(sorted: { folders: SortedFolder[]; environments: TreeEnvironment[] }): string | null {
  const folder = sorted.folders[0];
  if (folder) return folderStyleKey(folder.folder.id);
  const environment = sorted.environments[0];
  return environment ? environmentStyleKey(environment.id) : null;
}

function findFolderByKey(folders: SortedFolder[], key: string): FolderNode | null {
  for (const node of folders) {
    if (folderStyleKey(node.folder.id) === key) return node.folder;
    const found = findFolderByKey(node.children, key);
    if (found) return found;
  }
  return null;
}

function collectEnvironments(folders: SortedFolder[]): TreeEnvironment[] {
  return folders.flatMap((node) => [...node.environments, ...collectEnvironments(node.children)]);
}

function collectFolders(folders: FolderNode[]): FolderNode[] {
  return folders.flatMap((folder) => [folder, ...collectFolders(folder.children)]);
}
