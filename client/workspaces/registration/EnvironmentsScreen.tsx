import {
  closestCenter,
  DndContext,
  DragOverlay,
  KeyboardSensor,
  PointerSensor,
  pointerWithin,
  useDndContext,
  useDraggable,
  useDroppable,
  useSensor,
  useSensors,
  type Announcements,
  type CollisionDetection,
  type Modifier,
  type DragEndEvent,
  type DragStartEvent,
} from "@dnd-kit/core";
import { getEventCoordinates } from "@dnd-kit/utilities";
import { useQueryClient } from "@tanstack/react-query";
import {
  ChevronDown,
  ChevronRight,
  Folder,
  FolderOpen,
  GripVertical,
  LayoutGrid,
  MoreHorizontal,
  Plus,
} from "lucide-react";
import { useEffect, useMemo, useRef, useState, type CSSProperties, type ReactNode } from "react";
import { useTranslation } from "react-i18next";
import { useNavigate } from "react-router";
import { toast } from "@/ui/toast";
import { useAuth } from "@/core/auth/AuthProvider";
import { useEnterpriseContext } from "@/core/context/EnterpriseProvider";
import { useEnvironmentContext } from "@/core/context/EnvironmentProvider";
import { useRole } from "@/core/context/queries";
import { settings } from "@/core/settings/settings";
import { buildPath } from "@/core/shared/paths";
import { removeKey, SESSION_KEYS } from "@/core/shared/storage";
import { Button } from "@/ui/Button";
import { cn } from "@/ui/cn";
import { Skeleton } from "@/ui/Feedback";
import { FormError } from "@/ui/Field";
import { Menu, type MenuItem } from "@/ui/Overlays";
import { EnvironmentEditDialog } from "../environment/EnvironmentEditDialog";
import { iconEmoji, isHexColor } from "../icon/colors";
import { IconBadge } from "../icon/IconPicker";
import { useTreeActions } from "../tree/actions";
import {
  environmentStyleKey,
  findFolder,
  folderStyleKey,
  useFolders,
  type FolderNode,
  type TreeEnvironment,
} from "../tree/folders";
import { openEnvironmentRegistration } from "./openRegistration";
import { pageActions } from "./pageActions";
import { ConfirmDeleteDialog, FolderFormDialog, MoveDialog } from "./PageDialogs";
import { pageDropOutcome, ROOT_ENVIRONMENTS_DROPZONE, rowRatio } from "./pageDrag";
import { allFolderIds, orderPage, type PageFolder } from "./pageOrder";
import { QuickSheet } from "./QuickSheet";

type PageDialog =
  | { kind: "new-folder"; parent: FolderNode | null }
  | { kind: "edit-folder"; folder: FolderNode }
  | { kind: "move-folder"; folder: FolderNode }
  | { kind: "delete-folder"; folder: FolderNode }
  | { kind: "move-environment"; environment: TreeEnvironment; folderId: number | null }
  | { kind: "edit-environment"; environment: TreeEnvironment }
  | { kind: "delete-environment"; environment: TreeEnvironment };

const indent = (depth: number) => 8 + 22 * depth;

/** What the lifted copy of a dragged row shows. */
interface DragItem {
  name: string;
  folder: boolean;
  color: string | null;
  emoji: string | null;
}
const environmentItem = (environment: TreeEnvironment): DragItem => ({
  name: environment.name,
  folder: false,
  color: environment.color,
  emoji: environment.photo,
});

const rowClass =
  "group flex min-h-10 items-center gap-1 rounded-md pr-2 hover:bg-zinc-50 focus-within:bg-zinc-50 dark:hover:bg-zinc-900 dark:focus-within:bg-zinc-900";
const revealClass =
  "opacity-0 group-hover:opacity-100 group-focus-within:opacity-100 focus-visible:opacity-100";

function MoreButton({ label, items }: { label: string; items: MenuItem[] }) {
  if (items.length === 0) return null;
  return (
    <Menu
      label={label}
      items={items}
      trigger={
        <button
          type="button"
          aria-label={label}
          title={label}
          className={cn(
            "rounded-md p-1.5 text-zinc-500 hover:bg-zinc-200 focus-visible:outline-2 focus-visible:outline-brand-500 data-[state=open]:opacity-100 dark:hover:bg-zinc-800",
            revealClass,
          )}
        >
          <MoreHorizontal size={16} aria-hidden="true" />
        </button>
      }
    />
  );
}

function OpenButton({ onClick, name }: { onClick: () => void; name: string }) {
  const { t } = useTranslation();
  return (
    <Button
      variant="ghost"
      size="sm"
      onClick={onClick}
      aria-label={`${t("open_text")}: ${name}`}
      className={cn("px-2 py-1 text-xs", revealClass)}
    >
      {t("open_text")}
    </Button>
  );
}

/** Rows are preferred over the root list that holds some of them; keyboard drags have no pointer. */
const collision: CollisionDetection = (args) => {
  const hits = args.pointerCoordinates ? pointerWithin(args) : closestCenter(args);
  const rows = hits.filter((hit) => hit.id !== ROOT_ENVIRONMENTS_DROPZONE);
  return rows.length > 0 ? rows : hits;
};

/**
 * Keeps the lifted copy's middle at the pointer's height. Root folders close when a folder
 * is picked up, so the dragged row moves under the pointer; an offset from the row would
 * carry the copy away from it.
 */
const followPointer: Modifier = ({ activatorEvent, draggingNodeRect, transform }) => {
  const start = activatorEvent ? getEventCoordinates(activatorEvent) : null;
  if (!start || !draggingNodeRect) return transform;
  return { ...transform, y: transform.y + start.y - (draggingNodeRect.top + draggingNodeRect.height / 2) };
};

/**
 * One row of the page: a drop target, and for managers on draggable rows a drag handle
 * ("Reordenar"). The dragged row is lifted and follows the pointer; a root folder shows the
 * "nest" highlight while an environment is over it.
 */
function PageRow({
  dragId,
  draggable,
  nestTarget,
  name,
  depth,
  children,
}: {
  dragId: string;
  draggable: boolean;
  nestTarget: boolean;
  name: string;
  depth: number;
  children: ReactNode;
}) {
  const { t } = useTranslation();
  const { active } = useDndContext();
  const {
    setNodeRef: setDragRef,
    setActivatorNodeRef,
    listeners,
    attributes,
    isDragging,
  } = useDraggable({ id: dragId, disabled: !draggable });
  const { setNodeRef: setDropRef, isOver } = useDroppable({ id: dragId });
  const nesting = nestTarget && isOver && String(active?.id ?? "").startsWith("ambiente_");
  const style: CSSProperties = { paddingLeft: draggable ? Math.max(0, indent(depth) - 20) : indent(depth) };
  return (
    <div
      ref={(node) => {
        setDragRef(node);
        setDropRef(node);
      }}
      data-drag-id={dragId}
      data-nest={nesting || undefined}
      className={cn(
        rowClass,
        isDragging && "opacity-40",
        nesting && "bg-brand-50 ring-2 ring-brand-500 dark:bg-brand-900/40",
      )}
      style={style}
    >
      {draggable && (
        <button
          type="button"
          ref={setActivatorNodeRef}
          {...listeners}
          {...attributes}
          aria-label={`${t("reorder_text")}: ${name}`}
          title={t("reorder_text")}
          className={cn(
            "w-5 shrink-0 cursor-grab touch-none rounded py-1 text-zinc-400 hover:text-zinc-600 focus-visible:outline-2 focus-visible:outline-brand-500 active:cursor-grabbing dark:hover:text-zinc-300",
            revealClass,
            isDragging && "opacity-100",
          )}
        >
          <GripVertical size={14} aria-hidden="true" />
        </button>
      )}
      {children}
    </div>
  );
}

/** The root list as a drop target: highlighted while something is dragged over it or its rows. */
function RootDropZone({ rootIds, children }: { rootIds: ReadonlySet<string>; children: ReactNode }) {
  const { t } = useTranslation();
  const { active, over } = useDndContext();
  const { setNodeRef } = useDroppable({ id: ROOT_ENVIRONMENTS_DROPZONE });
  const overId = over ? String(over.id) : null;
  const highlighted =
    active !== null && overId !== null && (overId === ROOT_ENVIRONMENTS_DROPZONE || rootIds.has(overId));
  return (
    <div
      ref={setNodeRef}
      data-testid={ROOT_ENVIRONMENTS_DROPZONE}
      className={cn(
        "rounded-lg transition-colors",
        highlighted && "bg-brand-50/70 ring-1 ring-brand-500 dark:bg-brand-900/20 dark:ring-brand-700",
      )}
    >
      {children}
      {active !== null && (
        <p className="mx-1 mb-1 rounded-md border border-dashed border-zinc-300 px-3 py-2 text-xs text-zinc-500 dark:border-zinc-700 dark:text-zinc-400">
          {t("drop_at_root")}
        </p>
      )}
    </div>
  );
}

/** The environments page: the folders and environments of the enterprise with every management action. */
export function EnvironmentsScreen() {
  const { t } = useTranslation();
  const navigate = useNavigate();
  const client = useQueryClient();
  const { enterprise } = useEnterpriseContext();
  const { environment: current, setEnvironment } = useEnvironmentContext();
  const { isStaff: manager } = useRole(enterprise?.id);
  const folders = useFolders();
  const tree = folders.data;
  const order = useMemo(() => (tree ? orderPage(tree) : null), [tree]);
  const [closed, setClosed] = useState<ReadonlySet<number>>(new Set());
  const [dialog, setDialog] = useState<PageDialog | null>(null);
  const [sheetOpen, setSheetOpen] = useState(false);
  const [activeId, setActiveId] = useState<string | null>(null);
  const pointerY = useRef<number | null>(null);
  const { user } = useAuth();
  const treeActions = useTreeActions(folders.enterpriseId, folders.key);
  const enterpriseId = enterprise?.id ?? 0;
  const enterpriseUuid = enterprise?.uuid ?? "";
  const fallback = t("an_unexpected_error_occurred");
  const actions = useMemo(
    () => pageActions({ client, enterpriseId, fallback }),
    [client, enterpriseId, fallback],
  );

  useEffect(() => {
    document.title = `${t("environment_text")} | Kvor`;
  }, [t]);

  const boardPath = (environment: TreeEnvironment) =>
    buildPath("/c/:e/e/:v/k", { e: enterpriseUuid, v: environment.uuid });
  const openEnvironment = (environment: TreeEnvironment) => void navigate(boardPath(environment));
  const openFolder = (folder: FolderNode) =>
    void navigate(buildPath("/c/:e/f/:f", { e: enterpriseUuid, f: folder.id }));
  const copyLink = async (environment: TreeEnvironment) => {
    try {
      await navigator.clipboard.writeText(settings.webAppOrigin.replace(/\/+$/, "") + boardPath(environment));
      toast.success(t("link_copied_successfully"));
    } catch (error) {
      toast.error(t("error_copying") + (error instanceof Error ? error.message : String(error)));
    }
  };
  // the pointer's height, followed through the window's mouse and touch moves while dragging
  useEffect(() => {
    if (activeId === null) return;
    const onMouse = (event: MouseEvent) => (pointerY.current = event.clientY);
    const onTouch = (event: TouchEvent) => {
      const touch = event.touches[0];
      if (touch) pointerY.current = touch.clientY;
    };
    window.addEventListener("mousemove", onMouse);
    window.addEventListener("touchmove", onTouch);
    return () => {
      window.removeEventListener("mousemove", onMouse);
      window.removeEventListener("touchmove", onTouch);
    };
  }, [activeId]);

  const sensors = useSensors(
    useSensor(PointerSensor, { activationConstraint: { distance: 6 } }),
    useSensor(KeyboardSensor),
  );
  const onDragStart = (event: DragStartEvent) => {
    const start = event.activatorEvent;
    pointerY.current = "clientY" in start && typeof start.clientY === "number" ? start.clientY : null;
    setActiveId(String(event.active.id));
  };
  const onDragEnd = (event: DragEndEvent) => {
    const pointerDrag = pointerY.current !== null;
    setActiveId(null);
    const over = event.over;
    if (!over || !order || !tree) return;
    // keyboard drags have no pointer: the dragged row's centre stands for it
    const moved = event.active.rect.current.translated;
    const y = pointerDrag ? (pointerY.current ?? 0) : moved ? moved.top + moved.height / 2 : over.rect.top;
    pointerY.current = null;
    const outcome = pageDropOutcome({
      active: event.active.id,
      over: over.id,
      ratio: rowRatio(y, over.rect.top, over.rect.height),
      order,
      style: tree.sidebar_style,
    });
    if (outcome.kind === "style") void treeActions.saveStyle(outcome.style);
    else if (outcome.kind === "move-item") void treeActions.moveEnvironment(outcome.body);
    else if (outcome.kind === "move-folder")
      void treeActions.moveFolder(outcome.folderId, outcome.targetId).then((done) => {
        if (done) void treeActions.saveStyle(outcome.style);
      });
  };
  const draggingFolder = activeId?.startsWith("folder_") ?? false;
  const rootEnvironmentIds = useMemo(
    () => new Set((order?.environments ?? []).map((environment) => environmentStyleKey(environment.id))),
    [order],
  );
  // the names screen readers hear while something is dragged
  const dragItems = useMemo(() => {
    const items = new Map<string, DragItem>();
    const walk = (node: PageFolder) => {
      items.set(folderStyleKey(node.folder.id), {
        name: node.folder.name,
        folder: true,
        color: node.folder.color,
        emoji: node.folder.emoji,
      });
      for (const environment of node.environments)
        items.set(environmentStyleKey(environment.id), environmentItem(environment));
      node.children.forEach(walk);
    };
    order?.folders.forEach(walk);
    for (const environment of order?.environments ?? [])
      items.set(environmentStyleKey(environment.id), environmentItem(environment));
    return items;
  }, [order]);
  const dragName = (id: unknown) =>
    String(id) === ROOT_ENVIRONMENTS_DROPZONE ? t("drop_at_root") : (dragItems.get(String(id))?.name ?? "");
  const lifted = activeId === null ? null : (dragItems.get(activeId) ?? null);
  const announcements: Announcements = {
    onDragStart: ({ active }) => t("envpage_drag_picked", { name: dragName(active.id) }),
    onDragOver: ({ over }) => (over ? t("envpage_drag_over", { name: dragName(over.id) }) : undefined),
    onDragEnd: ({ active, over }) =>
      over
        ? t("envpage_drag_dropped", { name: dragName(active.id), target: dragName(over.id) })
        : t("envpage_drag_cancelled"),
    onDragCancel: () => t("envpage_drag_cancelled"),
  };

  const toggle = (folderId: number) =>
    setClosed((previous) => {
      const next = new Set(previous);
      if (next.has(folderId)) next.delete(folderId);
      else next.add(folderId);
      return next;
    });

  const environmentRow = (
    environment: TreeEnvironment,
    depth: number,
    folderId: number | null,
    draggable: boolean,
  ) => {
    const items: MenuItem[] = [];
    if (environment.can_manage === true)
      items.push({
        label: t("edit_item"),
        onSelect: () => setDialog({ kind: "edit-environment", environment }),
      });
    items.push({ label: t("copy_link"), onSelect: () => void copyLink(environment) });
    if (manager)
      items.push({
        label: t("move_to"),
        onSelect: () => setDialog({ kind: "move-environment", environment, folderId }),
      });
    if (environment.can_manage === true)
      items.push({
        label: t("exclude_item"),
        danger: true,
        onSelect: () => setDialog({ kind: "delete-environment", environment }),
      });
    return (
      <li key={`e${environment.id}`}>
        <PageRow
          dragId={environmentStyleKey(environment.id)}
          draggable={manager && draggable}
          nestTarget={false}
          name={environment.name}
          depth={depth}
        >
          <button
            type="button"
            onClick={() => openEnvironment(environment)}
            className="flex min-w-0 flex-1 items-center gap-2 rounded-md py-2 text-left text-sm focus-visible:outline-2 focus-visible:outline-brand-500"
          >
            <IconBadge
              color={environment.color}
              emoji={environment.photo}
              initial={environment.name}
              size={18}
            />
            <span className="truncate">{environment.name}</span>
          </button>
          <OpenButton onClick={() => openEnvironment(environment)} name={environment.name} />
          <MoreButton label={t("more_actions_for", { name: environment.name })} items={items} />
        </PageRow>
      </li>
    );
  };

  const folderRow = (node: PageFolder): ReactNode => {
    const { folder, depth } = node;
    // while a folder is dragged the root folders are drawn closed, so their rows keep still
    const open = !closed.has(folder.id) && !(draggingFolder && depth === 0);
    const count = folder.environments.length;
    const items: MenuItem[] = manager
      ? [
          { label: t("edit_item"), onSelect: () => setDialog({ kind: "edit-folder", folder }) },
          {
            label: t("add_environment"),
            onSelect: () => openEnvironmentRegistration({ mode: "create", folderId: folder.id }),
          },
          { label: t("new_subfolder"), onSelect: () => setDialog({ kind: "new-folder", parent: folder }) },
          { label: t("move_to"), onSelect: () => setDialog({ kind: "move-folder", folder }) },
          {
            label: t("exclude_item"),
            danger: true,
            onSelect: () => setDialog({ kind: "delete-folder", folder }),
          },
        ]
      : [];
    const FolderIcon = open ? FolderOpen : Folder;
    return (
      <li key={`f${folder.id}`}>
        <PageRow
          dragId={folderStyleKey(folder.id)}
          draggable={manager && depth === 0}
          nestTarget={depth === 0}
          name={folder.name}
          depth={depth}
        >
          <button
            type="button"
            aria-expanded={open}
            onClick={() => toggle(folder.id)}
            className="flex min-w-0 flex-1 items-center gap-2 rounded-md py-2 text-left text-sm font-medium focus-visible:outline-2 focus-visible:outline-brand-500"
          >
            <span title={open ? t("collapse_text") : t("expand_text")} className="text-zinc-500">
              {open ? (
                <ChevronDown size={16} aria-hidden="true" />
              ) : (
                <ChevronRight size={16} aria-hidden="true" />
              )}
            </span>
            {iconEmoji(folder.emoji) ? (
              <IconBadge emoji={folder.emoji} color={null} size={18} />
            ) : (
              <FolderIcon
                size={18}
                aria-hidden="true"
                className="shrink-0"
                style={folder.color ? { color: folder.color } : undefined}
              />
            )}
            <span className="truncate">{folder.name}</span>
            {count > 0 && (
              <span className="rounded-full bg-zinc-100 px-1.5 text-xs font-normal text-zinc-600 dark:bg-zinc-800 dark:text-zinc-300">
                <span aria-hidden="true">{count}</span>
                <span className="sr-only">{t("environment_count", { count })}</span>
              </span>
            )}
          </button>
          <OpenButton onClick={() => openFolder(folder)} name={folder.name} />
          <MoreButton label={t("more_actions_for", { name: folder.name })} items={items} />
        </PageRow>
        {open && (
          <div className="relative">
            {/* the guide line runs under the folder's chevron, left of its contents */}
            <span
              aria-hidden="true"
              className="absolute bottom-1 top-0 w-px bg-zinc-200 dark:bg-zinc-800"
              style={{ left: indent(depth) + 8 }}
            />
            <ul>
              {node.environments.map((environment) =>
                environmentRow(environment, depth + 1, folder.id, depth === 0),
              )}
              {node.children.map((child) => folderRow(child))}
            </ul>
            {manager && (
              <div style={{ paddingLeft: indent(depth + 1) }} className="py-1">
                <Button
                  variant="ghost"
                  size="sm"
                  className="px-2 py-1 text-xs text-zinc-500"
                  onClick={() => openEnvironmentRegistration({ mode: "create", folderId: folder.id })}
                  aria-label={`${t("add_environment")}: ${folder.name}`}
                >
                  <Plus size={14} aria-hidden="true" />
                  {t("add_environment")}
                </Button>
              </div>
            )}
          </div>
        )}
      </li>
    );
  };

  const deleteEnvironment = async (environment: TreeEnvironment): Promise<string | null> => {
    const outcome = await actions.deleteEnvironment(environment.id);
    if (outcome.kind === "failed") return outcome.message;
    if (outcome.kind === "replacement") {
      openEnvironmentRegistration({ mode: "replace", oldEnvironmentId: environment.id, folderId: null });
      return null;
    }
    toast.success(t("environment_deleted_successfully"));
    if (current && (current.uuid === environment.uuid || current.id === environment.id)) {
      setEnvironment(null);
      removeKey("session", SESSION_KEYS.selectedEnvironment);
    }
    return null;
  };

  const body = () => {
    if (folders.isPending)
      return (
        <div aria-busy="true" className="flex flex-col gap-2 p-2">
          <span className="sr-only">{t("loading_text")}</span>
          {[0, 1, 2, 3].map((row) => (
            <Skeleton key={row} className="h-9 w-full" />
          ))}
        </div>
      );
    if (folders.isError || !order)
      return (
        <div className="flex flex-col items-start gap-2 p-4">
          <FormError>{t("environments_load_failed")}</FormError>
          <Button variant="secondary" size="sm" onClick={() => void folders.refetch()}>
            {t("try_again")}
          </Button>
        </div>
      );
    if (order.folders.length === 0 && order.environments.length === 0)
      return (
        <div className="flex flex-col items-center gap-1 px-4 py-12 text-center">
          <p className="font-medium">{t("no_environment_found")}</p>
          <p className="text-sm text-zinc-500 dark:text-zinc-400">
            {t("create_environment_or_folder_to_start")}
          </p>
        </div>
      );
    return (
      <>
        <div className="flex flex-wrap items-center gap-x-3 gap-y-1 border-b border-zinc-100 px-3 py-2 text-sm text-zinc-600 dark:border-zinc-800 dark:text-zinc-400">
          <span>
            {order.folderCount > 0 && (
              <>
                {t("folder_count", { count: order.folderCount })}
                <span aria-hidden="true"> · </span>
              </>
            )}
            {t("environment_count", { count: order.environmentCount })}
          </span>
          {order.folderCount > 0 && (
            <span className="ml-auto flex gap-3">
              <Button variant="link" size="sm" onClick={() => setClosed(new Set())}>
                {t("expand_all")}
              </Button>
              <Button variant="link" size="sm" onClick={() => setClosed(new Set(allFolderIds(tree)))}>
                {t("collapse_all")}
              </Button>
            </span>
          )}
        </div>
        <DndContext
          sensors={sensors}
          collisionDetection={collision}
          onDragStart={onDragStart}
          onDragEnd={onDragEnd}
          onDragCancel={() => {
            setActiveId(null);
            pointerY.current = null;
          }}
          accessibility={{
            announcements,
            screenReaderInstructions: { draggable: t("tree_drag_instructions") },
          }}
        >
          <ul aria-label={t("environment_text")} className="flex flex-col p-1">
            {order.folders.map((node) => folderRow(node))}
          </ul>
          {(order.environments.length > 0 || activeId !== null) && (
            <section aria-labelledby="environments-without-folder" className="p-1">
              <RootDropZone rootIds={rootEnvironmentIds}>
                {order.folders.length > 0 && (
                  <h2
                    id="environments-without-folder"
                    className="px-3 pb-1 pt-3 text-xs font-semibold uppercase tracking-wide text-zinc-500 dark:text-zinc-400"
                  >
                    {t("environments_without_folder")}
                  </h2>
                )}
                <ul aria-label={t("environments_without_folder")} className="flex flex-col">
                  {order.environments.map((environment) => environmentRow(environment, 0, null, true))}
                </ul>
              </RootDropZone>
            </section>
          )}
          <DragOverlay dropAnimation={null} modifiers={[followPointer]}>
            {lifted && (
              <div className="flex min-h-10 w-fit max-w-md cursor-grabbing items-center gap-2 rounded-md bg-white px-3 pr-5 text-sm font-medium shadow-lg ring-1 ring-zinc-200 dark:bg-zinc-900 dark:ring-zinc-700">
                <GripVertical size={14} aria-hidden="true" className="text-zinc-400" />
                {lifted.folder && !lifted.emoji ? (
                  <Folder
                    size={18}
                    aria-hidden="true"
                    style={isHexColor(lifted.color) ? { color: lifted.color } : undefined}
                  />
                ) : (
                  <IconBadge
                    color={lifted.color}
                    emoji={lifted.emoji}
                    initial={lifted.folder ? undefined : lifted.name}
                    size={18}
                  />
                )}
                <span className="truncate">{lifted.name}</span>
              </div>
            )}
          </DragOverlay>
        </DndContext>
      </>
    );
  };

  const renderDialog = () => {
    if (!dialog) return null;
    const close = () => setDialog(null);
    switch (dialog.kind) {
      case "new-folder":
        return (
          <FolderFormDialog
            title={dialog.parent ? t("new_subfolder_in", { name: dialog.parent.name }) : t("new_folder")}
            submitLabel={t("create_text")}
            nameLabel={t("name_text")}
            placeholder={t("my_folder_placeholder")}
            initial={{ name: "", emoji: null, color: null }}
            onClose={close}
            onSubmit={async (values) => {
              const outcome = await actions.createFolder({ ...values, parentId: dialog.parent?.id ?? null });
              if (outcome.ok) toast.success(t("folder_registered_successfully"));
              else toast.error(t("an_unexpected_error_occurred"));
              return outcome;
            }}
          />
        );
      case "edit-folder":
        return (
          <FolderFormDialog
            title={t("edit_folder")}
            submitLabel={t("save_text")}
            nameLabel={t("folder_name")}
            placeholder={t("folder_name")}
            initial={{ name: dialog.folder.name, emoji: dialog.folder.emoji, color: dialog.folder.color }}
            onClose={close}
            onSubmit={async (values) => {
              const outcome = await actions.editFolder(dialog.folder.id, values);
              if (outcome.ok) toast.success(t("folder_edited_successfully"));
              return outcome;
            }}
          />
        );
      case "move-folder":
        return (
          <MoveDialog
            title={t("move_folder")}
            rootLabel={t("root_no_parent")}
            folders={tree?.folders ?? []}
            current={dialog.folder.parent_id}
            excluded={dialog.folder.id}
            onClose={close}
            onSubmit={async (target) => {
              const outcome = await actions.moveFolder(dialog.folder.id, target);
              if (outcome.ok) toast.success(t("folder_edited_successfully"));
              else toast.error(t("an_unexpected_error_occurred"));
              return outcome;
            }}
          />
        );
      case "move-environment":
        return (
          <MoveDialog
            title={t("move_environment")}
            rootLabel={t("root_no_folder")}
            folders={tree?.folders ?? []}
            current={dialog.folderId}
            onClose={close}
            onSubmit={async (target) => {
              // placed at the end of the destination's list
              const destination =
                target === null ? (tree?.environments ?? []) : (findFolder(tree, target)?.environments ?? []);
              const position = destination.filter((e) => e.id !== dialog.environment.id).length;
              const outcome = await actions.moveEnvironment(dialog.environment.id, target, position);
              if (!outcome.ok) toast.error(t("an_unexpected_error_occurred"));
              return outcome;
            }}
          />
        );
      case "delete-folder":
        return (
          <ConfirmDeleteDialog
            title={t("do_you_really_want_to_delete_the_folder")}
            name={dialog.folder.name}
            onClose={close}
            onConfirm={async () => {
              const outcome = await actions.deleteFolder(dialog.folder.id);
              if (!outcome.ok) return outcome.message;
              toast.success(t("folder_deleted_successfully"));
              return null;
            }}
          />
        );
      case "edit-environment":
        return (
          <EnvironmentEditDialog
            environment={dialog.environment}
            enterpriseId={enterpriseId}
            onClose={close}
          />
        );
      case "delete-environment":
        return (
          <ConfirmDeleteDialog
            title={t("do_you_really_want_to_delete_the_environment")}
            name={dialog.environment.name}
            onClose={close}
            onConfirm={() => deleteEnvironment(dialog.environment)}
          />
        );
    }
  };

  return (
    <div className="mx-auto flex w-full max-w-4xl flex-col gap-4 p-6">
      <header className="flex items-center gap-3">
        <LayoutGrid size={22} aria-hidden="true" className="text-brand-600 dark:text-brand-100" />
        <h1 className="flex-1 text-xl font-semibold">{t("environment_text")}</h1>
        {manager && (
          <Menu
            label={t("add_item")}
            items={[
              {
                label: t("add_environment"),
                onSelect: () => setSheetOpen(true),
              },
              { label: t("new_folder"), onSelect: () => setDialog({ kind: "new-folder", parent: null }) },
            ]}
            trigger={
              <Button size="sm">
                <Plus size={16} aria-hidden="true" />
                {t("add_item")}
              </Button>
            }
          />
        )}
      </header>
      <div className="overflow-hidden rounded-xl border border-zinc-200 bg-white dark:border-zinc-800 dark:bg-zinc-950">
        {body()}
      </div>
      {renderDialog()}
      {manager && (
        <QuickSheet
          open={sheetOpen}
          onOpenChange={setSheetOpen}
          enterpriseId={enterpriseId}
          userId={user?.id ?? 0}
        />
      )}
    </div>
  );
}
