/**
 * "Criar nova tarefa": on an environment the environment is fixed; elsewhere the target is a
 * private task, a column of an environment where the user may create tasks, or a subtask of a
 * picked task. Then a title, an optional description, a due date (today unless changed),
 * assignees and, for a private or board task, a recurrence kept as a draft and saved once the
 * task exists. "Criar" creates; "Criar e abrir" creates and opens the task in the panel;
 * a subtask has one button, "Adicionar Subtarefa".
 */
import { useQueryClient } from "@tanstack/react-query";
import { Repeat } from "lucide-react";
import { lazy, Suspense, useRef, useState } from "react";
import { useTranslation } from "react-i18next";
import { toast } from "@/ui/toast";
import { useAuth } from "@/core/auth/AuthProvider";
import { Button } from "@/ui/Button";
import { Dialog } from "@/ui/Dialog";
import { inputClass } from "@/ui/Field";
import { cn } from "@/ui/cn";
import { unwrappedCardApi } from "../api/cardApi";
import { KEY_NAMES } from "../api/keys";
import type { Environment, Pipeline } from "../model/records";
import { useEnterpriseContext } from "@/core/context/EnterpriseProvider";
import { useEnvironmentMembers } from "./api";
import { ParentTaskPicker } from "./ParentTaskPicker";
import {
  DEFAULT_RECURRENCE,
  cardRecurrenceBody,
  creationRecurrencePlace,
  recurrenceSummary,
  type RecurrenceDraft,
  type RecurrencePlace,
} from "./recurrence";
import { chooseEnvironment, creationProblem, useCreationEnvironments, type CreationTarget } from "./targets";
import { localStamp } from "./rules";
import { useTaskDetails } from "./TaskDetailsProvider";

const today = () => localStamp(new Date()).slice(0, 10);
const RecurrenceDialog = lazy(() => import("./RecurrenceDialog"));
/** Outside clicks and Escape right after the recurrence dialog closes belong to it. */
const RECURRENCE_CLOSE_GRACE_MS = 350;

export default function CreateTaskDialog({
  environment,
  pipelines,
  onClose,
}: {
  /** The fixed environment; null: the user picks the target. */
  environment: Environment | null;
  pipelines: Pick<Pipeline, "id" | "name">[];
  onClose: () => void;
}) {
  const { t } = useTranslation();
  const client = useQueryClient();
  const { user } = useAuth();
  const tasks = useTaskDetails();
  const { enterprise } = useEnterpriseContext();
  const choices = useCreationEnvironments(environment === null);
  const [target, setTarget] = useState<CreationTarget>(
    environment
      ? { kind: "environment", environmentId: environment.id, pipelineId: pipelines[0]?.id ?? null }
      : { kind: "private" },
  );
  const targetEnvironmentId = target.kind === "environment" ? target.environmentId : null;
  const pipelineId = target.kind === "environment" ? target.pipelineId : null;
  const setPipelineId = (id: number | null) =>
    setTarget((current) => (current.kind === "environment" ? { ...current, pipelineId: id } : current));
  const shownPipelines = environment
    ? pipelines
    : ((choices.data ?? []).find((entry) => entry.id === targetEnvironmentId)?.pipelines ?? []);
  const members = useEnvironmentMembers(
    target.kind === "subtask" ? (target.parent?.environmentId ?? null) : targetEnvironmentId,
  );
  const [title, setTitle] = useState("");
  const [description, setDescription] = useState<string | null>(null);
  const [due, setDue] = useState(today());
  const [assignees, setAssignees] = useState<number[]>([]);
  const [saving, setSaving] = useState<"create" | "open" | null>(null);
  const [recurrence, setRecurrence] = useState<RecurrenceDraft | null>(null);
  const [editingRecurrence, setEditingRecurrence] = useState(false);
  const recurrenceClosedAt = useRef(0);
  const problem = creationProblem(target, title);
  const ready = problem === null && saving === null;
  const recurrencePlace = creationRecurrencePlace(target);

  const closeDialog = () => {
    if (editingRecurrence || Date.now() - recurrenceClosedAt.current < RECURRENCE_CLOSE_GRACE_MS) return;
    onClose();
  };
  /** Saves the draft recurrence on the new task; the task stays whatever happens. */
  const saveRecurrence = async (cardId: unknown, place: RecurrencePlace | null) => {
    if (!recurrence || !place || typeof cardId !== "number") return;
    try {
      await unwrappedCardApi.saveRecurrence(
        cardRecurrenceBody(recurrence, {
          cardId,
          place,
          timeZone: Intl.DateTimeFormat().resolvedOptions().timeZone,
        }),
      );
    } catch {
      toast.error(t("recurrence_save_error"));
    }
  };

  const submit = async (open: boolean) => {
    if (
      problem === "select_an_environment" ||
      problem === "select_a_pipeline" ||
      problem === "select_a_task"
    ) {
      toast.warning(t(problem));
      return;
    }
    if (!ready) return;
    setSaving(open ? "open" : "create");
    if (target.kind === "private") {
      try {
        const answer = (await unwrappedCardApi.createPrivateCard({
          title: title.trim(),
          description: description?.trim() ?? "",
          sort: 0,
          priority: "",
          date: due,
          enterprise_id: enterprise?.id,
          user_id: user?.id,
        })) as { card?: { uuid?: unknown; id?: unknown }; uuid?: unknown; id?: unknown };
        for (const key of [KEY_NAMES.inbox, KEY_NAMES.allCards])
          void client.invalidateQueries({ queryKey: key });
        toast.success(t("task_created_successfully"));
        await saveRecurrence(answer.card?.id ?? answer.id, recurrencePlace);
        const made = answer.card?.uuid ?? answer.uuid;
        onClose();
        if (open && typeof made === "string") tasks.openTask(made, title.trim());
      } catch {
        // the dialog keeps what was typed
        toast.error(t("unable_to_create_a_card"));
        setSaving(null);
      }
      return;
    }
    const parent = target.kind === "subtask" ? target.parent : null;
    try {
      const answer = (await unwrappedCardApi.createCard({
        title: title.trim(),
        description: description?.trim() ?? "",
        user_id: user?.id,
        pipeline_id: parent ? null : pipelineId,
        environment_id: parent ? parent.environmentId : targetEnvironmentId,
        parent_card_id: parent ? Math.abs(parent.id) : null,
        checklist: 0,
        top: true,
        responsables: assignees,
        due_date: due ? `${due} 00:00:00` : null,
        date: due || null,
      })) as { card?: { uuid?: unknown; id?: unknown } };
      for (const key of [
        KEY_NAMES.environmentBoard,
        KEY_NAMES.pipelineCardsByColumn,
        KEY_NAMES.inbox,
        KEY_NAMES.allCards,
      ])
        void client.invalidateQueries({ queryKey: key });
      toast.success(t("task_created_successfully"));
      // a subtask never recurs, even when a recurrence was set before switching targets
      if (!parent) await saveRecurrence(answer.card?.id, recurrencePlace);
      const uuid = typeof answer.card?.uuid === "string" ? answer.card.uuid : null;
      onClose();
      if (open && uuid) tasks.openTask(uuid, title.trim());
    } catch {
      toast.error(t("error_creating_task"));
      setSaving(null);
    }
  };

  return (
    <Dialog
      open
      onOpenChange={(next) => !next && closeDialog()}
      title={t("create_new_task")}
      closeLabel={t("close_text")}
    >
      <form
        className="flex flex-col gap-3"
        onSubmit={(event) => {
          event.preventDefault();
          void submit(false);
        }}
        data-testid="create-task-dialog"
      >
        {!environment && enterprise && (
          <div role="radiogroup" aria-label={t("create_task_target")} className="flex gap-1 text-sm">
            {(["item", "subtask"] as const).map((kind) => {
              const on = (target.kind === "subtask") === (kind === "subtask");
              return (
                <button
                  key={kind}
                  type="button"
                  role="radio"
                  aria-checked={on}
                  onClick={() => {
                    if (on) return;
                    setAssignees([]);
                    setTarget(kind === "subtask" ? { kind: "subtask", parent: null } : { kind: "private" });
                  }}
                  className={cn(
                    "rounded-md border px-2.5 py-1",
                    on
                      ? "border-brand-600 bg-brand-600 text-white"
                      : "border-zinc-300 hover:bg-zinc-100 dark:border-zinc-700 dark:hover:bg-zinc-800",
                  )}
                  data-testid={`create-task-kind-${kind}`}
                >
                  {t(kind === "subtask" ? "create_task_target_subtask" : "create_task_target_new_task")}
                </button>
              );
            })}
          </div>
        )}
        {target.kind === "subtask" && enterprise ? (
          <ParentTaskPicker
            enterpriseId={enterprise.id}
            picked={target.parent}
            onPick={(parent) => {
              setAssignees([]);
              setTarget({ kind: "subtask", parent });
            }}
          />
        ) : environment ? (
          <div className="flex flex-col gap-1 text-sm">
            <span className="text-xs font-medium text-zinc-500">{t("create_task_locked_environment")}</span>
            <span className="font-medium">{environment.name}</span>
          </div>
        ) : (
          <label className="flex flex-col gap-1 text-sm">
            <span className="text-xs font-medium text-zinc-500">{t("create_task_target")}</span>
            <select
              value={targetEnvironmentId ?? ""}
              onChange={(event) => {
                setAssignees([]);
                setTarget(
                  chooseEnvironment(
                    choices.data ?? [],
                    event.target.value ? Number(event.target.value) : null,
                  ),
                );
              }}
              className={cn(inputClass, "h-9 py-1")}
              data-testid="create-task-target"
            >
              <option value="">{t("private_for_you")}</option>
              {(choices.data ?? []).map((entry) => (
                <option key={entry.id} value={entry.id}>
                  {entry.name}
                </option>
              ))}
            </select>
            {choices.isSuccess && choices.data.length === 0 && (
              <span className="text-xs text-zinc-500">{t("no_environment_found")}</span>
            )}
          </label>
        )}
        {target.kind === "environment" && (
          <label className="flex flex-col gap-1 text-sm">
            <span className="text-xs font-medium text-zinc-500">{t("pipeline_text")}</span>
            <select
              value={pipelineId ?? ""}
              disabled={shownPipelines.length === 0}
              onChange={(event) => setPipelineId(event.target.value ? Number(event.target.value) : null)}
              className={cn(inputClass, "h-9 py-1")}
            >
              {shownPipelines.length === 0 && <option value="">{t("select_pipeline")}</option>}
              {shownPipelines.map((pipeline) => (
                <option key={pipeline.id} value={pipeline.id}>
                  {pipeline.name}
                </option>
              ))}
            </select>
          </label>
        )}
        <input
          autoFocus
          aria-label={t("task_name_placeholder")}
          placeholder={t("task_name_placeholder")}
          value={title}
          maxLength={500}
          onChange={(event) => setTitle(event.target.value)}
          className={cn(inputClass, "text-base")}
          data-testid="create-task-title"
        />
        {description === null ? (
          <Button variant="link" size="sm" className="self-start" onClick={() => setDescription("")}>
            {t("add_description")}
          </Button>
        ) : (
          <textarea
            autoFocus
            aria-label={t("add_description")}
            placeholder={t("add_description_placeholder")}
            value={description}
            maxLength={20000}
            rows={3}
            onChange={(event) => setDescription(event.target.value)}
            className={inputClass}
          />
        )}
        <div className="grid grid-cols-2 gap-3">
          <label className="flex flex-col gap-1 text-sm">
            <span className="text-xs font-medium text-zinc-500">{t("due_date")}</span>
            <input
              type="date"
              value={due}
              onChange={(event) => setDue(event.target.value)}
              className={cn(inputClass, "h-9 py-1")}
            />
          </label>
          <label className="flex flex-col gap-1 text-sm">
            <span className="text-xs font-medium text-zinc-500">{t("responsibles_text")}</span>
            <select
              multiple
              value={assignees.map(String)}
              onChange={(event) =>
                setAssignees(Array.from(event.target.selectedOptions, (option) => Number(option.value)))
              }
              className={cn(inputClass, "h-20 py-1 text-xs")}
              data-testid="create-task-assignees"
            >
              {(members.data ?? []).map((member) => (
                <option key={member.id} value={member.id}>
                  {member.name}
                </option>
              ))}
            </select>
          </label>
        </div>
        {target.kind !== "subtask" && (
          <div className="flex flex-col gap-1 text-sm">
            <Button
              type="button"
              variant="secondary"
              size="sm"
              className={cn(
                "self-start",
                recurrence && "border-brand-600 text-brand-700 dark:border-brand-400 dark:text-brand-100",
              )}
              disabled={!recurrencePlace}
              aria-pressed={recurrence !== null}
              title={
                !recurrencePlace
                  ? t("recurrence_needs_environment")
                  : recurrence
                    ? recurrenceSummary(recurrence, t)
                    : t("recurrence_title")
              }
              onClick={() => setEditingRecurrence(true)}
              data-testid="create-task-recurrence"
            >
              <Repeat size={14} aria-hidden="true" />
              {recurrence ? recurrenceSummary(recurrence, t) : t("recurrence_text")}
            </Button>
            {!recurrencePlace && (
              <span className="text-xs text-zinc-500 dark:text-zinc-400">
                {t("recurrence_needs_environment")}
              </span>
            )}
          </div>
        )}
        <div className="mt-2 flex justify-end gap-2">
          {target.kind === "subtask" ? (
            <Button
              type="submit"
              disabled={!ready}
              busy={saving !== null}
              data-testid="create-task-add-subtask"
            >
              {saving ? t("saving_text") : t("create_task_add_subtask")}
            </Button>
          ) : (
            <>
              <Button
                type="submit"
                variant="secondary"
                disabled={!ready}
                busy={saving === "create"}
                data-testid="create-task-only"
              >
                {saving === "create" ? t("saving_text") : t("create_task_only")}
              </Button>
              <Button
                type="button"
                disabled={!ready}
                busy={saving === "open"}
                onClick={() => void submit(true)}
                data-testid="create-task-and-open"
              >
                {saving === "open" ? t("saving_text") : t("create_task_and_open")}
              </Button>
            </>
          )}
        </div>
      </form>
      {editingRecurrence && (
        <Suspense fallback={null}>
          <RecurrenceDialog
            initial={recurrence ?? { ...DEFAULT_RECURRENCE, weekDays: [...DEFAULT_RECURRENCE.weekDays] }}
            description={title.trim() || undefined}
            onSave={(draft) => {
              setRecurrence(draft);
              return true;
            }}
            onDisable={
              recurrence
                ? () => {
                    setRecurrence(null);
                    return Promise.resolve(true);
                  }
                : undefined
            }
            onClose={() => {
              recurrenceClosedAt.current = Date.now();
              setEditingRecurrence(false);
            }}
          />
        </Suspense>
      )}
    </Dialog>
  );
}
