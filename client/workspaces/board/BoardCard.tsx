import { lightFormat } from "date-fns";
import {
  AlignLeft,
  CalendarDays,
  CheckSquare,
  GitBranch,
  MessageSquare,
  MoreHorizontal,
  Paperclip,
  Repeat,
  StickyNote,
  UserPlus,
} from "lucide-react";
import { memo, type KeyboardEvent } from "react";
import { useTranslation } from "react-i18next";
import { z } from "zod/mini";
import { letterColour } from "@/core/shared/avatar";
import { parseServerDate } from "@/core/shared/dates";
import { cn } from "@/ui/cn";
import { Menu, Tooltip } from "@/ui/Overlays";
import {
  STATUS_STYLE,
  columnColour,
  priorityOf,
  safeHex,
  safeImageUrl,
  taskStatus,
  textOf,
} from "../model/card";
import { boardCardInputs } from "../model/inputs";
import { labelSchema, type Card, type InputDefinition, type Placement } from "../model/records";
import type { FieldVisibility } from "./fieldVisibility";

export interface ContentProps {
  item: Placement;
  canEdit: boolean;
  columnColor: string;
  fields: FieldVisibility;
  inputDefinitions: InputDefinition[];
  environmentId: number;
  onOpen: (item: Placement, tab?: string) => void;
  onMove: (item: Placement) => void;
  onDelete: (item: Placement) => void;
  onOpenPlacement: (environmentUuid: string) => void;
}

/** Texts every card repeats, translated once by the board rather than by each card. */
export interface CardLabels {
  untitled: string;
  role: string;
  /** The id of the drag-and-drop instructions read out for a card. */
  describedBy: string;
}

export interface CardProps {
  labels: CardLabels;
  item: Placement;
  columnColor: string;
  canEdit: boolean;
  selected: boolean;
  fields: FieldVisibility;
  inputDefinitions: InputDefinition[];
  environmentId: number;
  onOpen: (item: Placement, tab?: string) => void;
  onMove: (item: Placement) => void;
  onDelete: (item: Placement) => void;
  onOpenPlacement: (environmentUuid: string) => void;
}

const labelListSchema = z.array(z.partial(labelSchema));
const parentSchema = z.looseObject({ uuid: z.nullish(z.string()), title: z.nullish(z.string()) });
const count = (value: unknown) => (typeof value === "number" && value > 0 ? value : 0);

function dateText(value: unknown, withTime: boolean): string | null {
  const date = parseServerDate(value);
  return date ? lightFormat(date, withTime ? "dd/MM/yyyy HH:mm" : "dd/MM/yyyy") : null;
}

type ShownLabel = { id?: number | null; name?: string | null; color?: string | null };

/** The card's labels: the applied ones (entries without a label are ignored), else an older list. */
function labelsOf(card: Card): ShownLabel[] {
  if (card.label_cards_active)
    return card.label_cards_active.flatMap((entry) => (entry.label_card ? [entry.label_card] : []));
  const older = labelListSchema.safeParse(card.label_cards ?? card.labels ?? card.tags);
  return older.success ? older.data : [];
}

/** What a card shows; re-rendered only when its own data or settings change. */
const CardContent = memo(function CardContent(props: ContentProps) {
  const { item, canEdit, fields } = props;
  const { t } = useTranslation();
  const card = item.card;
  const title = typeof card.title === "string" && card.title.trim() !== "" ? card.title : t("untitled_task");
  const status = STATUS_STYLE[taskStatus(card)];
  const priority = priorityOf(card.priority);
  const cover = card.last_annex ? safeImageUrl(card.last_annex.url) : null;
  const parent = card.parent_card ?? parentSchema.safeParse(card.parent).data ?? null;
  const placements = (card.card_pivots_filtered ?? card.card_pivots ?? []).filter(
    (pivot) => Number(pivot.environment_id) !== props.environmentId,
  );
  const labels = labelsOf(card);
  const assignees = card.responsable ?? [];
  const inputs = fields.inputs ? boardCardInputs(card.inputs, props.inputDefinitions, fields.map) : [];
  const due = dateText(card.due_date ?? card.date, false);
  const counters: {
    key: string;
    n: number;
    icon: typeof AlignLeft;
    tab: string;
    one: string;
    many: string;
  }[] = [
    {
      key: "checklist",
      n: count(card.checklist_subtasks_count),
      icon: CheckSquare,
      tab: "checklists",
      one: "checklist_one",
      many: "checklist_many",
    },
    {
      key: "comments",
      n: count(card.comments_count),
      icon: MessageSquare,
      tab: "inputs",
      one: "comment_one",
      many: "comment_many",
    },
    {
      key: "notes",
      n: count(card.notes_count),
      icon: StickyNote,
      tab: "notes",
      one: "note_user",
      many: "notes_user",
    },
    {
      key: "subtasks",
      n: count(card.subtasks_count),
      icon: GitBranch,
      tab: "subtasks",
      one: "sub_task",
      many: "sub_tasks",
    },
    {
      key: "attachments",
      n: count(card.attachments_count ?? card.annexes_count),
      icon: Paperclip,
      tab: "attachments",
      one: "attachment",
      many: "attachments",
    },
  ];
  const hasBody =
    (typeof card.description === "string" && card.description.trim() !== "") ||
    (card.content !== null && card.content !== undefined && card.content !== "");

  return (
    <>
      {cover && <img src={cover} alt="" className="aspect-video w-full object-cover" loading="lazy" />}
      <div className="flex flex-col gap-1.5 p-2.5">
        {parent && typeof parent.title === "string" && (
          <span className="w-fit max-w-full truncate rounded bg-zinc-100 px-1.5 py-0.5 text-xs text-zinc-600 dark:bg-zinc-800 dark:text-zinc-300">
            {parent.title}
          </span>
        )}
        {placements.length > 0 && (
          <div className="flex gap-1">
            {placements.map((pivot, index) => {
              const environment = pivot.environment;
              const column = pivot.column ?? {};
              const name = `${textOf(environment?.name)} / ${textOf(pivot.column?.name)}`;
              return (
                <Tooltip key={index} content={name}>
                  <button
                    type="button"
                    aria-label={name}
                    className="h-1.5 w-6 rounded-full"
                    style={{ backgroundColor: columnColour(column) }}
                    onClick={(event) => {
                      event.stopPropagation();
                      if (typeof environment?.uuid === "string") props.onOpenPlacement(environment.uuid);
                    }}
                  />
                </Tooltip>
              );
            })}
          </div>
        )}
        <div className="flex items-start gap-2">
          <span
            aria-hidden="true"
            className="mt-0.5 w-1 self-stretch rounded-full"
            style={{ backgroundColor: props.columnColor }}
          />
          <span
            className="line-clamp-2 flex-1 font-medium text-zinc-900 dark:text-zinc-100"
            data-testid="card-title"
          >
            {title}
          </span>
          {canEdit && (
            <span
              onClick={(event) => event.stopPropagation()}
              onKeyDown={(event) => event.stopPropagation()}
              onPointerDown={(event) => event.stopPropagation()}
            >
              <Menu
                label={t("board_card_menu")}
                trigger={
                  <button
                    type="button"
                    aria-label={t("board_card_menu")}
                    className="rounded p-0.5 text-zinc-500 opacity-0 hover:bg-zinc-100 focus-visible:opacity-100 group-hover:opacity-100 dark:hover:bg-zinc-800"
                  >
                    <MoreHorizontal size={16} aria-hidden="true" />
                  </button>
                }
                items={[
                  { label: t("task_details"), onSelect: () => props.onOpen(item) },
                  { label: t("move_task"), onSelect: () => props.onMove(item) },
                  { label: t("exclude_item"), onSelect: () => props.onDelete(item), danger: true },
                ]}
              />
            </span>
          )}
        </div>
        <span
          className="w-fit rounded-full px-2 py-0.5 text-xs font-medium text-white"
          style={{ backgroundColor: status.color }}
          data-testid="card-status"
        >
          {t(status.key)}
        </span>
        {fields.description && typeof card.description === "string" && card.description.trim() !== "" && (
          <p className="line-clamp-4 whitespace-pre-line text-xs text-zinc-600 dark:text-zinc-400">
            {card.description}
          </p>
        )}
        {fields.created_at && dateText(card.created_at, true) && (
          <p className="text-xs text-zinc-500 dark:text-zinc-400">
            {t("created_at")}: {dateText(card.created_at, true)}
          </p>
        )}
        {fields.created_at && dateText(card.date_conclusion, true) && (
          <p className="text-xs text-zinc-500 dark:text-zinc-400">
            {t("completed_text")}: {dateText(card.date_conclusion, true)}
          </p>
        )}
        {inputs.length > 0 && (
          <dl className="flex flex-col gap-1">
            {inputs.map((input) => (
              <div key={input.key} className="flex min-w-0 items-center gap-1 text-xs">
                <dt className="shrink-0 text-zinc-500 dark:text-zinc-400">{input.name}:</dt>
                <dd className="min-w-0 truncate">
                  {input.chip ? (
                    <span
                      className="rounded px-1.5 py-0.5 text-white"
                      style={{ backgroundColor: input.chip }}
                    >
                      {input.text}
                    </span>
                  ) : (
                    input.text
                  )}
                </dd>
              </div>
            ))}
          </dl>
        )}
        {(fields.priority && priority) || (fields.labels && labels.length > 0) ? (
          <div className="flex flex-wrap items-center gap-1">
            {fields.priority && priority && (
              <span
                className="rounded px-1.5 py-0.5 text-xs font-medium text-white"
                style={{ backgroundColor: priority.color }}
                data-testid="card-priority"
              >
                {t(priority.key)}
              </span>
            )}
            {fields.labels &&
              labels.slice(0, 3).map((label, index) => (
                <span
                  key={textOf(label.id) || String(index)}
                  className="max-w-24 truncate rounded px-1.5 py-0.5 text-xs text-white"
                  style={{ backgroundColor: safeHex(label.color) ?? "#6b7280" }}
                >
                  {textOf(label.name)}
                </span>
              ))}
          </div>
        ) : null}
        <div className="flex items-center gap-2 text-xs text-zinc-500 dark:text-zinc-400">
          {fields.responsible &&
            (assignees.length > 0 ? (
              <span className="flex -space-x-1.5" aria-label={t("responsible_text")}>
                {assignees.slice(0, 3).map((entry, index) => {
                  const user = entry.user;
                  const name = typeof user?.name === "string" ? user.name : "";
                  return (
                    <span
                      key={textOf(entry.user_id) || String(index)}
                      title={name}
                      className="flex size-5 items-center justify-center rounded-full text-[10px] font-semibold text-white ring-2 ring-white dark:ring-zinc-900"
                      style={{ backgroundColor: safeHex(user?.color) ?? letterColour(name) }}
                    >
                      {name.charAt(0).toUpperCase()}
                    </span>
                  );
                })}
              </span>
            ) : (
              <UserPlus size={14} aria-hidden="true" className="opacity-0 group-hover:opacity-100" />
            ))}
          {fields.due_date &&
            (due ? (
              <span className="flex items-center gap-1" data-testid="card-due">
                <CalendarDays size={13} aria-hidden="true" />
                {due}
              </span>
            ) : (
              <CalendarDays size={13} aria-hidden="true" className="opacity-0 group-hover:opacity-100" />
            ))}
          <span className="ml-auto flex items-center gap-2">
            {hasBody && (
              <Tooltip content={t("description_text")}>
                <AlignLeft size={13} aria-label={t("description_text")} />
              </Tooltip>
            )}
            {counters
              .filter((counter) => counter.n > 0)
              .map((counter) => {
                const Icon = counter.icon;
                const label = `${counter.n} ${t(counter.n > 1 ? counter.many : counter.one)}`;
                return (
                  <Tooltip key={counter.key} content={label}>
                    <button
                      type="button"
                      aria-label={label}
                      className="flex items-center gap-0.5 rounded hover:text-zinc-800 dark:hover:text-zinc-100"
                      onClick={(event) => {
                        event.stopPropagation();
                        props.onOpen(item, counter.tab);
                      }}
                    >
                      <Icon size={13} aria-hidden="true" />
                      {counter.n}
                    </button>
                  </Tooltip>
                );
              })}
            {(card.recurrent === true || Boolean(card.recurrent_parent_id)) && (
              <Tooltip
                content={t(
                  card.recurrent === true ? "recurrent_card_configured" : "recurrent_card_created_by",
                )}
              >
                <Repeat
                  size={13}
                  aria-label={t(
                    card.recurrent === true ? "recurrent_card_configured" : "recurrent_card_created_by",
                  )}
                />
              </Tooltip>
            )}
          </span>
        </div>
      </div>
    </>
  );
});

/**
 * One task card of the board. It holds no drag-and-drop state: its column picks it up when
 * pressed (`data-card-id` names it), and the board finds the card or gap under the pointer
 * from the rendered rects of the column it is over. So a drag re-renders no card, and
 * measures a handful of columns instead of every card.
 */
export const BoardCard = memo(function BoardCard(props: CardProps) {
  const { item, canEdit, selected, labels, ...rest } = props;
  const card = item.card;
  const cardId = String(item.card_id);
  const title = typeof card.title === "string" && card.title.trim() !== "" ? card.title : labels.untitled;
  const onKeyDown = (event: KeyboardEvent<HTMLDivElement>) => {
    if (event.target !== event.currentTarget) return;
    if (event.key === "Enter") {
      // Enter opens the card; Space picks it up
      event.preventDefault();
      props.onOpen(item);
    }
  };
  return (
    <div
      onKeyDown={onKeyDown}
      // a group, not a button: the card holds buttons of its own (task actions, placements)
      role="group"
      tabIndex={0}
      aria-roledescription={labels.role}
      aria-describedby={labels.describedBy}
      aria-disabled={!canEdit}
      aria-label={title}
      aria-current={selected ? "true" : undefined}
      data-testid="board-card"
      data-card-id={cardId}
      onClick={() => props.onOpen(item)}
      className={cn(
        "group relative cursor-pointer overflow-hidden rounded-lg border bg-white text-left text-sm shadow-sm outline-none transition-shadow hover:shadow-md focus-visible:ring-2 focus-visible:ring-brand-500 dark:bg-zinc-900",
        selected ? "border-brand-500 ring-1 ring-brand-500" : "border-zinc-200 dark:border-zinc-700",
      )}
    >
      <CardContent item={item} canEdit={canEdit} {...rest} />
    </div>
  );
});

/** The card under the pointer during a drag: its look, without registering as a drag source or target. */
export function OverlayCard(props: ContentProps) {
  return (
    <div className="group relative overflow-hidden rounded-lg border border-brand-500 bg-white text-left text-sm shadow-lg dark:bg-zinc-900">
      <CardContent {...props} />
    </div>
  );
}
