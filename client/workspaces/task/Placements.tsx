/**
 * The "Ambiente" row of the properties panel: the boards the task is on, each with its column;
 * adding it to another board, or copying it as a subtask of a picked task.
 */
import { useQueryClient } from "@tanstack/react-query";
import { X } from "lucide-react";
import { useState } from "react";
import { useTranslation } from "react-i18next";
import { useEnterpriseContext } from "@/core/context/EnterpriseProvider";
import { Button } from "@/ui/Button";
import { Dialog } from "@/ui/Dialog";
import { cn } from "@/ui/cn";
import { inputClass } from "@/ui/Field";
import { toast } from "@/ui/toast";
import { unwrappedCardApi } from "../api/cardApi";
import { iconEmoji } from "../icon/colors";
import { IconBadge } from "../icon/IconPicker";
import type { Card } from "../model/records";
import type { TaskDetail } from "./api";
import { writeTask, type TaskWriteContext } from "./mutations";
import { ParentTaskPicker } from "./ParentTaskPicker";
import { boardsToAdd, placementRows } from "./placements";
import { chooseEnvironment, useCreationEnvironments, type ParentChoice } from "./targets";

function BoardMark({ name, photo, color }: { name: string; photo?: string | null; color?: string | null }) {
  const emoji = iconEmoji(photo ?? null);
  if (emoji) return <IconBadge emoji={emoji} color={null} size={16} />;
  return (
    <span
      aria-hidden="true"
      className="flex h-4 w-4 shrink-0 items-center justify-center rounded-full bg-zinc-400 text-[9px] font-semibold text-white uppercase dark:bg-zinc-600"
      style={color ? { backgroundColor: color } : undefined}
    >
      {name.trim().charAt(0) || "?"}
    </span>
  );
}

export function Placements({
  detail,
  canEdit,
  ctx,
}: {
  detail: TaskDetail;
  canEdit: boolean;
  ctx: TaskWriteContext;
}) {
  const { t } = useTranslation();
  const card: Card = detail.card;
  const editable = useCreationEnvironments(canEdit).data ?? [];
  const rows = placementRows(card, editable, canEdit);
  const addable = canEdit && (card.card_pivots?.length ?? 0) > 0 ? boardsToAdd(card, editable) : [];

  // the boards' columns and the inbox change with a placement: they are read again
  const after = () => {
    for (const key of ["environment-board", "pipeline-cards-by-column", "pipelines-cards", "inbox"])
      void ctx.client.invalidateQueries({ queryKey: [key] });
  };
  const run = (request: () => Promise<unknown>, success: string, failure: string) =>
    void writeTask(ctx, null, request, failure)
      .then(() => toast.success(t(success)))
      .catch(() => undefined)
      .finally(after);

  const copyAsSubtask = canEdit && card.parent_card_id == null ? <CopyAsSubtask card={card} /> : null;

  if (rows.length === 0) {
    const environment = detail.environment;
    return (
      <p className="flex items-center gap-1.5 pt-1 text-sm" data-testid="task-placements">
        {environment ? (
          <>
            <BoardMark name={environment.name} photo={environment.photo} color={environment.color} />
            {environment.name}
          </>
        ) : (
          t("private_for_you")
        )}
        {copyAsSubtask}
      </p>
    );
  }

  return (
    <div className="flex flex-col gap-1">
      <ul className="flex flex-col gap-1" data-testid="task-placements">
        {rows.map(({ pivot, columns, removable }) => {
          const name = pivot.environment?.name ?? "";
          const pivotId = pivot.id ?? 0;
          return (
            <li key={pivotId} className="flex items-center gap-1.5" data-testid="task-placement">
              <BoardMark name={name} photo={pivot.environment?.photo} color={pivot.environment?.color} />
              <span className="min-w-0 flex-1 truncate text-sm" title={name}>
                {name}
              </span>
              {columns ? (
                <select
                  aria-label={t("placement_column_named", { name })}
                  value={pivot.pipeline_id ?? ""}
                  onChange={(event) => {
                    const pipelineId = Number(event.target.value);
                    if (!pipelineId) return;
                    run(
                      () =>
                        unwrappedCardApi.updatePivotPipeline(pivotId, {
                          pipeline_id: pipelineId,
                          sort_card: 0,
                        }),
                      "column_updated_successfully",
                      "error_updating_column",
                    );
                  }}
                  className={cn(inputClass, "h-7 w-32 py-0.5 text-xs")}
                >
                  {pivot.pipeline_id == null && <option value="">—</option>}
                  {columns.map((column) => (
                    <option key={column.id} value={column.id}>
                      {column.name}
                    </option>
                  ))}
                </select>
              ) : (
                <span className="truncate text-xs text-zinc-500 dark:text-zinc-400">
                  {pivot.column?.name ?? "—"}
                </span>
              )}
              {removable && (
                <button
                  type="button"
                  aria-label={t("remove_placement_named", { name })}
                  title={t("remove_placement_named", { name })}
                  onClick={() =>
                    run(
                      () => unwrappedCardApi.deleteCardPivot(pivotId),
                      "placement_removed",
                      "error_removing_placement",
                    )
                  }
                  className="rounded p-1 text-zinc-500 hover:bg-zinc-100 focus-visible:outline-2 dark:hover:bg-zinc-800"
                >
                  <X size={12} aria-hidden="true" />
                </button>
              )}
            </li>
          );
        })}
      </ul>
      {addable.length > 0 && (
        <select
          aria-label={t("add_placement")}
          value=""
          onChange={(event) => {
            const target = chooseEnvironment(editable, Number(event.target.value) || null);
            if (target.kind !== "environment" || target.environmentId === null || target.pipelineId === null)
              return;
            const { environmentId, pipelineId } = target;
            run(
              () =>
                unwrappedCardApi.addCardPivot({
                  card_id: card.id,
                  environment_id: environmentId,
                  pipeline_id: pipelineId,
                  sort_card: 0,
                  default_environment: 0,
                }),
              "placement_added",
              "error_adding_placement",
            );
          }}
          className={cn(inputClass, "h-8 py-1 text-xs")}
          data-testid="task-add-placement"
        >
          <option value="">{t("add_placement")}</option>
          {addable.map((environment) => (
            <option key={environment.id} value={environment.id}>
              {environment.name}
            </option>
          ))}
        </select>
      )}
      {copyAsSubtask}
    </div>
  );
}

/**
 * Places the task under another task by copying it (title, description, annotation) as a
 * subtask there; the new subtask lives on its parent's board.
 */
function CopyAsSubtask({ card }: { card: Card }) {
  const { t } = useTranslation();
  const client = useQueryClient();
  const { enterprise } = useEnterpriseContext();
  const [open, setOpen] = useState(false);
  const [busy, setBusy] = useState(false);
  if (!enterprise) return null;

  const copy = async (parent: ParentChoice) => {
    if (busy || parent.id === card.id) return;
    setBusy(true);
    try {
      await unwrappedCardApi.createCard({
        title: card.title ?? "",
        description: card.description ?? "",
        annotation: card.annotation ?? "",
        parent_card_id: Math.abs(parent.id),
        environment_id: parent.environmentId,
        checklist: 0,
      });
      toast.success(`${t("subtask_created_in")} ${parent.title || t("untitled_task")}`);
      for (const key of ["environment-board", "pipeline-cards-by-column", "inbox", "allCards"])
        void client.invalidateQueries({ queryKey: [key] });
      setOpen(false);
    } catch {
      toast.error(t("error_creating_subtask"));
    } finally {
      setBusy(false);
    }
  };

  return (
    <>
      <Button
        variant="link"
        size="sm"
        className="self-start text-xs"
        onClick={() => setOpen(true)}
        data-testid="task-copy-as-subtask"
      >
        {t("copy_as_subtask")}
      </Button>
      {open && (
        <Dialog
          open
          onOpenChange={(next) => !next && setOpen(false)}
          title={t("copy_as_subtask")}
          description={t("copy_as_subtask_hint")}
          closeLabel={t("close_text")}
        >
          <ParentTaskPicker
            enterpriseId={enterprise.id}
            picked={null}
            onPick={(parent) => void copy(parent)}
          />
        </Dialog>
      )}
    </>
  );
}
