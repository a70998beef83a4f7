/**
 * "Criar nova tarefa": on an environment the environment is fixed; elsewhere the target is a
 * private task or a column of an environment where the user may create tasks. Then a title,
 * an optional description, a due date (today unless changed) and assignees. "Criar" creates;
 * "Criar e abrir" creates and opens the task in the panel.
 */
import { useQueryClient } from "@tanstack/react-query";
import { useState } from "react";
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
import { chooseEnvironment, creationProblem, useCreationEnvironments, type CreationTarget } from "./targets";
import { localStamp } from "./rules";
import { useTaskDetails } from "./TaskDetailsProvider";

const today = () => localStamp(new Date()).slice(0, 10);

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
  const members = useEnvironmentMembers(targetEnvironmentId);
  const [title, setTitle] = useState("");
  const [description, setDescription] = useState<string | null>(null);
  const [due, setDue] = useState(today());
  const [assignees, setAssignees] = useState<number[]>([]);
  const [saving, setSaving] = useState<"create" | "open" | null>(null);
  const problem = creationProblem(target, title);
  const ready = problem === null && saving === null;

  const submit = async (open: boolean) => {
    if (problem === "select_an_environment" || problem === "select_a_pipeline") {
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
        })) as { card?: { uuid?: unknown }; uuid?: unknown };
        for (const key of [KEY_NAMES.inbox, KEY_NAMES.allCards])
          void client.invalidateQueries({ queryKey: key });
        toast.success(t("task_created_successfully"));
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
    try {
      const answer = (await unwrappedCardApi.createCard({
        title: title.trim(),
        description: description?.trim() ?? "",
        user_id: user?.id,
        pipeline_id: pipelineId,
        environment_id: targetEnvironmentId,
        parent_card_id: null,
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
      onOpenChange={(next) => !next && onClose()}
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
        {environment ? (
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
        <div className="mt-2 flex justify-end gap-2">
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
        </div>
      </form>
    </Dialog>
  );
}
