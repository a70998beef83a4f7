/**
 * The task panel in its three layouts: a sheet from the right, a large modal, or a full page.
 * All stack the same parts: the toolbar, the title and tabs, the content and activity, and
 * the properties panel. Loaded only when a task is opened.
 */
import { useQueryClient } from "@tanstack/react-query";
import {
  ArrowLeft,
  BookmarkPlus,
  ChevronDown,
  ChevronUp,
  Columns2,
  Link2,
  MoreHorizontal,
  MoveRight,
  PanelRight,
  Trash2,
  X,
  type LucideIcon,
} from "lucide-react";
import { Dialog as DialogPrimitive } from "radix-ui";
import { useEffect, useMemo, useRef, useState, type ReactNode } from "react";
import { useTranslation } from "react-i18next";
import { useSearchParams } from "react-router";
import { toast } from "@/ui/toast";
import { statusOf } from "@/core/api/errors";
import { useEnterpriseContext } from "@/core/context/EnterpriseProvider";
import { Button } from "@/ui/Button";
import { Skeleton } from "@/ui/Feedback";
import { Menu, Popover } from "@/ui/Overlays";
import { cn } from "@/ui/cn";
import { unwrappedCardApi } from "../api/cardApi";
import { useTaskDetail, useTaskHistory, type TaskDetail } from "./api";
import { Activity } from "./Activity";
import { ContentArea } from "./ContentArea";
import { TASK_LAYOUTS, type TaskLayout } from "./layout";
import { writeTask, type TaskWriteContext } from "./mutations";
import { Properties } from "./Properties";
import { FieldVisibilityMenu, usePanelFieldVisibility, type PanelFieldVisibility } from "./PanelFields";
import { useTaskDetails } from "./TaskDetailsProvider";
import { mayCommentOnTask, mayEditTask } from "./rules";
import { Comments } from "./Comments";
import { MoveTaskDialog } from "../board/MoveTaskDialog";
import type { Placement } from "../model/records";

const LAYOUT_KEY: Record<TaskLayout, string> = {
  modal: "layout_modal",
  sidebar: "layout_sidebar",
  full: "layout_full",
};

/** The two-line title: Enter does not add a line; an emptied title goes back to the stored one. */
function TitleField({
  value,
  canEdit,
  onSave,
}: {
  value: string;
  canEdit: boolean;
  onSave: (title: string) => void;
}) {
  const { t } = useTranslation();
  const [draft, setDraft] = useState<string | null>(null);
  return (
    <textarea
      rows={2}
      aria-label={t("task_title_label")}
      placeholder={t("type_a_name")}
      readOnly={!canEdit}
      value={draft ?? value}
      maxLength={500}
      onFocus={() => canEdit && setDraft(value)}
      onChange={(event) => setDraft(event.target.value.replace(/\n/g, " "))}
      onKeyDown={(event) => {
        if (event.key === "Enter") {
          event.preventDefault();
          event.currentTarget.blur();
        }
        if (event.key === "Escape" && draft !== null) {
          event.stopPropagation();
          setDraft(value);
        }
      }}
      onBlur={() => {
        const next = (draft ?? "").trim();
        if (draft !== null && next !== "" && next !== value) onSave(next);
        setDraft(null);
      }}
      className="w-full resize-none bg-transparent text-xl font-semibold leading-snug outline-none focus-visible:ring-1 focus-visible:ring-brand-500"
      data-testid="task-title"
    />
  );
}

function Toolbar({
  detail,
  canEdit,
  onDelete,
  onMove,
  onSaveTemplate,
  fields,
}: {
  detail: TaskDetail | undefined;
  canEdit: boolean;
  onDelete: () => void;
  onMove: (() => void) | null;
  onSaveTemplate: (() => void) | null;
  fields: PanelFieldVisibility;
}) {
  const { t } = useTranslation();
  const task = useTaskDetails();
  const { enterprise } = useEnterpriseContext();
  const [copied, setCopied] = useState(false);
  const card = detail?.card;
  const parent = card?.parent_card;
  const crumbs = detail?.breadcrumb ?? [];
  const parentTitle = parent?.title ?? crumbs[crumbs.length - 1]?.title ?? null;
  const link =
    enterprise && task.cardUuid
      ? `${window.location.origin}/open?to=${encodeURIComponent(`/c/${enterprise.uuid}/t/${task.cardUuid}/card`)}`
      : "";
  const iconButton =
    "rounded-md p-1.5 text-zinc-600 hover:bg-zinc-100 disabled:opacity-40 dark:text-zinc-300 dark:hover:bg-zinc-800";
  return (
    <div
      className="flex items-center gap-1 border-b border-zinc-200 px-3 py-2 dark:border-zinc-800"
      role="toolbar"
      aria-label={t("task_toolbar")}
    >
      {card?.parent_card_id && parent?.uuid ? (
        <Button
          variant="ghost"
          size="sm"
          onClick={() =>
            task.stack.length > 1
              ? task.popTask()
              : task.openTask(parent.uuid ?? "", parentTitle ?? undefined)
          }
        >
          <ArrowLeft size={14} aria-hidden="true" />
          <span className="max-w-48 truncate">{parentTitle || t("untitled_paren")}</span>
        </Button>
      ) : (
        <>
          <button
            type="button"
            className={iconButton}
            aria-label={t("previous_task")}
            disabled={!task.hasPrevTask}
            onClick={() => task.goToAdjacentTask(-1)}
          >
            <ChevronUp size={16} aria-hidden="true" />
          </button>
          <button
            type="button"
            className={iconButton}
            aria-label={t("next_text")}
            disabled={!task.hasNextTask}
            onClick={() => task.goToAdjacentTask(1)}
          >
            <ChevronDown size={16} aria-hidden="true" />
          </button>
        </>
      )}
      <span className="flex-1" />
      {/* the board's field switches are changed only with complete access, as the server checks */}
      {canEdit &&
        detail &&
        (detail.permissions?.level === "complete_access" || detail.permissions?.level === "owner") && (
          <FieldVisibilityMenu detail={detail} fields={fields} className={iconButton} />
        )}
      <Menu
        label={t("layout_menu")}
        trigger={
          <button
            type="button"
            className={iconButton}
            aria-label={t("layout_menu")}
            data-testid="task-layout-menu"
          >
            <Columns2 size={16} aria-hidden="true" />
          </button>
        }
        items={TASK_LAYOUTS.map((layout) => ({
          label: `${task.layoutMode === layout ? "✓ " : ""}${t(LAYOUT_KEY[layout])}`,
          onSelect: () => task.setLayout(layout),
        }))}
      />
      <Popover
        trigger={
          <button type="button" className={iconButton} aria-label={t("share_link")}>
            <Link2 size={16} aria-hidden="true" />
          </button>
        }
      >
        <div className="flex w-72 gap-1">
          <input
            readOnly
            value={link}
            aria-label={t("share_link")}
            className="min-w-0 flex-1 rounded border border-zinc-300 bg-transparent px-2 text-xs dark:border-zinc-700"
          />
          <Button
            size="sm"
            onClick={() =>
              void navigator.clipboard.writeText(link).then(
                () => {
                  setCopied(true);
                  toast.success(t("link_copied_successfully"));
                  setTimeout(() => setCopied(false), 2000);
                },
                () => toast.error(t("error_copying")),
              )
            }
          >
            {copied ? t("copied_text") : t("copy_text")}
          </Button>
        </div>
      </Popover>
      {canEdit && (
        <Menu
          label={t("task_actions")}
          trigger={
            <button type="button" className={iconButton} aria-label={t("task_actions")}>
              <MoreHorizontal size={16} aria-hidden="true" />
            </button>
          }
          items={[
            ...(onSaveTemplate
              ? [{ label: iconLabel(BookmarkPlus, t("save_as_template")), onSelect: onSaveTemplate }]
              : []),
            ...(onMove ? [{ label: iconLabel(MoveRight, t("move_task")), onSelect: onMove }] : []),
            { label: iconLabel(Trash2, t("delete_text")), danger: true, onSelect: onDelete },
          ]}
        />
      )}
      <button
        type="button"
        className={iconButton}
        aria-pressed={task.isPanelOpen}
        aria-label={task.isPanelOpen ? t("hide_panel") : t("show_panel")}
        onClick={() => task.setIsPanelOpen(!task.isPanelOpen)}
      >
        <PanelRight size={16} aria-hidden="true" />
      </button>
      <button
        type="button"
        className={iconButton}
        aria-label={t("close_text")}
        onClick={() => task.closeTask()}
        data-testid="task-close"
      >
        <X size={16} aria-hidden="true" />
      </button>
    </div>
  );
}

type TaskTab = "overview" | "comments";

/**
 * The tabs of a task: the overview and the comments switch with a click or the arrow keys;
 * the other collections show their counters until their tabs are built.
 */
function TaskTabs({
  tab,
  onTab,
  counts,
  commentsCount,
}: {
  tab: TaskTab;
  onTab: (tab: TaskTab) => void;
  counts: readonly (readonly [string, number | null | undefined])[];
  commentsCount: number | null | undefined;
}) {
  const { t } = useTranslation();
  const live: { id: TaskTab; label: string; count?: number | null }[] = [
    { id: "overview", label: t("overview_tab") },
    { id: "comments", label: t("comments_text"), count: commentsCount },
  ];
  const badge = (count: number | null | undefined) =>
    count ? <span className="rounded bg-zinc-100 px-1 text-xs dark:bg-zinc-800">{count}</span> : null;
  return (
    <div
      role="tablist"
      aria-label={t("task_tabs")}
      className="mt-2 flex gap-1 border-b border-zinc-200 text-sm dark:border-zinc-800"
      onKeyDown={(event) => {
        if (event.key !== "ArrowRight" && event.key !== "ArrowLeft") return;
        event.preventDefault();
        event.stopPropagation();
        const at = live.findIndex((entry) => entry.id === tab);
        const next = live[(at + (event.key === "ArrowRight" ? 1 : live.length - 1)) % live.length];
        if (!next) return;
        onTab(next.id);
        document.getElementById(`task-tab-${next.id}`)?.focus();
      }}
    >
      {live.map((entry) => (
        <button
          key={entry.id}
          id={`task-tab-${entry.id}`}
          type="button"
          role="tab"
          aria-selected={tab === entry.id}
          aria-controls={`task-tabpanel-${entry.id}`}
          tabIndex={tab === entry.id ? 0 : -1}
          onClick={() => onTab(entry.id)}
          className={cn(
            "px-2 py-1",
            tab === entry.id ? "border-b-2 border-brand-600 font-medium" : "text-zinc-600 dark:text-zinc-400",
          )}
        >
          {entry.label} {badge(entry.count)}
        </button>
      ))}
      {counts.map(([key, count]) => (
        <span
          key={key}
          role="tab"
          aria-selected="false"
          aria-disabled="true"
          className="px-2 py-1 text-zinc-400"
        >
          {t(key)} {badge(count)}
        </span>
      ))}
    </div>
  );
}

/** The body of the panel, the same in every layout. */
/** A menu entry's text with its icon in front. */
const iconLabel = (Icon: LucideIcon, text: string) => (
  <span className="flex items-center gap-2">
    <Icon size={14} aria-hidden="true" />
    {text}
  </span>
);

export function TaskView() {
  const { t } = useTranslation();
  const client = useQueryClient();
  const task = useTaskDetails();
  const uuid = task.cardUuid;
  const query = useTaskDetail(uuid);
  const history = useTaskHistory(uuid);
  const detail = query.data && query.data.card.uuid === uuid ? query.data : query.data;
  const refused = query.isError && statusOf(query.error) === 403;
  const closedFor = useRef<string | null>(null);
  useEffect(() => {
    if (!refused || !uuid || closedFor.current === uuid) return;
    closedFor.current = uuid;
    toast.error(t("no_access_to_task"));
    task.closeTask();
  }, [refused, uuid, t, task]);

  const card = detail?.card;
  const deleted = Boolean(card?.deleted_at);
  const canEdit = mayEditTask({
    canEditOnServer: detail?.permissions?.can_edit,
    deleted,
    readOnly: task.isReadOnly,
  });
  const ctx = useMemo<TaskWriteContext | null>(
    () =>
      card && uuid
        ? {
            client,
            uuid,
            cardId: card.id,
            t: (key, values) => t(key, values),
            toastError: (message) => toast.error(message),
          }
        : null,
    [client, uuid, card, t],
  );
  const title = typeof card?.title === "string" ? card.title : "";
  const { setTitles } = task;
  useEffect(() => {
    if (uuid && title) setTitles({ [uuid]: title });
  }, [uuid, title, setTitles]);

  const entries = history.data ?? detail?.history?.data ?? [];
  const [params, setParams] = useSearchParams();
  const tab: TaskTab = params.get("tab") === "comments" ? "comments" : "overview";
  const setTab = (next: TaskTab) =>
    setParams(
      (current) => {
        const updated = new URLSearchParams(current);
        if (next === "overview") updated.delete("tab");
        else updated.set("tab", next);
        return updated;
      },
      { replace: true },
    );
  const canComment = mayCommentOnTask({
    canCommentOnServer: detail?.permissions?.can_comment,
    deleted,
    readOnly: task.isReadOnly,
  });
  const { enterprise } = useEnterpriseContext();
  const [moving, setMoving] = useState(false);
  // the card as placed on its environment's board: what the move dialog moves from
  const moveItem = useMemo<Placement | null>(() => {
    const environmentId = detail?.environment?.id;
    if (!card || !environmentId) return null;
    const pivot = card.card_pivots_filtered?.find((entry) => entry.environment_id === environmentId);
    return {
      card_id: card.id,
      id: pivot?.id ?? null,
      card_pivot_id: pivot?.id ?? null,
      environment_id: environmentId,
      pipeline_id: pivot?.pipeline_id ?? null,
      card,
    };
  }, [card, detail?.environment?.id]);
  const canModerate =
    detail?.permissions?.level === "complete_access" || detail?.permissions?.level === "owner";
  const loading = !detail || detail.card.uuid !== uuid;
  const fields = usePanelFieldVisibility(detail);
  const templateEnvironmentId = detail?.environment?.id ?? null;

  return (
    <div
      className="flex h-full min-h-0 flex-col bg-white text-zinc-900 dark:bg-zinc-950 dark:text-zinc-100"
      data-testid="task-panel"
      data-readonly={!canEdit}
    >
      <Toolbar
        detail={detail}
        canEdit={canEdit}
        fields={fields}
        onMove={moveItem && enterprise ? () => setMoving(true) : null}
        onSaveTemplate={
          card && templateEnvironmentId !== null
            ? () => {
                const environmentId = templateEnvironmentId;
                unwrappedCardApi
                  .saveCardModel({
                    card_id: card.id,
                    environment_id: environmentId,
                    name: (card.title ?? "").trim() || t("untitled_task"),
                  })
                  .then(
                    () => {
                      toast.success(t("template_saved"));
                      void client.invalidateQueries({ queryKey: ["card-models"] });
                    },
                    () => toast.error(t("template_save_error")),
                  );
              }
            : null
        }
        onDelete={() => {
          if (!ctx || !window.confirm(t("delete_task_confirm"))) return;
          void writeTask(ctx, null, () => unwrappedCardApi.deleteCard(ctx.cardId, true)).then(
            () => {
              toast.success(t("task_deleted_successfully"));
              task.closeTask();
            },
            () => undefined,
          );
        }}
      />
      {deleted && (
        <p
          role="status"
          className="bg-amber-100 px-4 py-2 text-sm text-amber-900 dark:bg-amber-900/40 dark:text-amber-100"
        >
          {t("task_in_trash")}
        </p>
      )}
      {!canEdit && !deleted && detail && (
        <p
          role="status"
          className="bg-zinc-100 px-4 py-1.5 text-xs text-zinc-600 dark:bg-zinc-900 dark:text-zinc-400"
          data-testid="task-read-only"
        >
          {t("task_read_only")}
        </p>
      )}
      {loading || !ctx || !card ? (
        <div className="flex flex-col gap-3 p-6" aria-busy="true">
          <Skeleton className="h-8 w-2/3" />
          <Skeleton className="h-4 w-1/3" />
          <Skeleton className="h-40 w-full" />
        </div>
      ) : (
        <div className="flex min-h-0 flex-1 flex-col md:flex-row">
          <main
            className={cn("min-h-0 flex-1 overflow-y-auto px-6 py-4", task.isPanelOpen && "max-md:hidden")}
          >
            <TitleField
              key={uuid}
              value={title}
              canEdit={canEdit}
              onSave={(next) =>
                void writeTask(ctx, { title: next }, () =>
                  unwrappedCardApi.updateCard(card.id, { title: next }),
                ).catch(() => undefined)
              }
            />
            <TaskTabs
              tab={tab}
              onTab={setTab}
              counts={[
                ["subtasks_text", card.subtasks_count],
                ["checklists_text", card.checklist_subtasks_count],
                ["notes_text", card.notes_count],
                ["attachments_text", card.attachments_count],
              ]}
              commentsCount={card.comments_count}
            />
            {tab === "comments" ? (
              <div
                id="task-tabpanel-comments"
                role="tabpanel"
                aria-labelledby="task-tab-comments"
                className="mt-4"
              >
                <Comments
                  cardId={card.id}
                  environmentId={detail.environment?.id ?? null}
                  seed={detail.comments?.data}
                  canComment={canComment}
                  canModerate={canModerate}
                />
              </div>
            ) : (
              <div id="task-tabpanel-overview" role="tabpanel" aria-labelledby="task-tab-overview">
                <section aria-label={t("task_content")} className="mt-4 min-h-24">
                  <ContentArea
                    key={uuid}
                    cardId={card.id}
                    cardUuid={uuid ?? ""}
                    content={card.content}
                    canEdit={canEdit}
                  />
                </section>
                <div className="mt-8">
                  <Activity entries={entries} loading={history.isPending} />
                </div>
              </div>
            )}
          </main>
          {task.isPanelOpen && (
            <div className="w-full shrink-0 overflow-y-auto border-zinc-200 px-4 py-4 md:w-[22rem] md:border-l dark:border-zinc-800">
              <Properties detail={detail} canEdit={canEdit} ctx={ctx} fields={fields} />
            </div>
          )}
        </div>
      )}
      {moving && moveItem && enterprise && (
        <MoveTaskDialog
          item={moveItem}
          enterpriseId={enterprise.id}
          environmentId={moveItem.environment_id ?? 0}
          onClose={() => setMoving(false)}
        />
      )}
    </div>
  );
}

/**
 * The sheet and the modal: a dialog over the dimmed page. A click on the dimmed page or Escape
 * closes the task; dialogs opened over it (the global search, confirmations) take the focus
 * while they are open.
 */
function PanelDialog({
  children,
  onClose,
  title,
  className,
  testId,
}: {
  children: ReactNode;
  onClose: () => void;
  title: string;
  className: string;
  testId: string;
}) {
  return (
    <DialogPrimitive.Root open onOpenChange={(open) => !open && onClose()}>
      <DialogPrimitive.Portal>
        <DialogPrimitive.Overlay className="fixed inset-0 z-40 bg-black/40" onClick={onClose} />
        <DialogPrimitive.Content
          aria-describedby={undefined}
          onInteractOutside={(event) => event.preventDefault()}
          // the panel itself takes the focus, not its first button (Space would press it)
          onOpenAutoFocus={(event) => {
            event.preventDefault();
            (event.currentTarget as HTMLElement | null)?.focus();
          }}
          tabIndex={-1}
          className={className}
          data-testid={testId}
        >
          <DialogPrimitive.Title className="sr-only">{title}</DialogPrimitive.Title>
          {children}
        </DialogPrimitive.Content>
      </DialogPrimitive.Portal>
    </DialogPrimitive.Root>
  );
}

const SheetHost = (props: { children: ReactNode; onClose: () => void; title: string }) => (
  <PanelDialog
    {...props}
    testId="task-sheet"
    className="fixed inset-y-0 right-0 z-40 w-full shadow-2xl outline-none md:w-[70%] md:min-w-[30%]"
  />
);

const ModalHost = (props: { children: ReactNode; onClose: () => void; title: string }) => (
  <PanelDialog
    {...props}
    testId="task-modal"
    className="fixed inset-8 z-40 overflow-hidden rounded-xl shadow-2xl outline-none"
  />
);

/** The open task in the layout chosen for it. */
export default function TaskPanelHost() {
  const { t } = useTranslation();
  const task = useTaskDetails();
  if (!task.isOpen) return null;
  const title = task.cardUuid ? (task.titles[task.cardUuid] ?? t("task_details")) : t("task_details");
  if (task.layoutMode === "full")
    return (
      <div className="flex h-full min-h-0 flex-1 flex-col" data-testid="task-full">
        <TaskView />
      </div>
    );
  const Host = task.layoutMode === "modal" ? ModalHost : SheetHost;
  return (
    <Host onClose={task.closeTask} title={title}>
      <TaskView />
    </Host>
  );
}
