import { useQueryClient } from "@tanstack/react-query";
import { ArrowDown, ArrowUp, FolderPlus, LayoutGrid, Plus, Trash2 } from "lucide-react";
import { useId, useReducer, useState, type SyntheticEvent } from "react";
import { useTranslation } from "react-i18next";
import { useNavigate } from "react-router";
import { toast } from "@/ui/toast";
import { Button } from "@/ui/Button";
import { cn } from "@/ui/cn";
import { Dialog } from "@/ui/Dialog";
import { FormError, inputClass } from "@/ui/Field";
import { ColumnNameInput } from "./ColumnNameInput";
import { IconPicker } from "../icon/IconPicker";
import { invalidateFolders, useFolders } from "../tree/folders";
import { failureText, registrationApi } from "./api";
import {
  CreationError,
  NOTHING_CREATED,
  runCreation,
  type CreationState,
  type CreationStep,
} from "./creation";
import {
  blankColumns,
  canSubmit,
  dialogReducer,
  EMPTY_INPUTS,
  environmentDraft,
  presetColumns,
  type DialogInputs,
  type PresetName,
} from "./dialogState";
import { FolderSelect } from "./FolderSelect";
import type { RegistrationRequest } from "./openRegistration";

export interface RegistrationDialogProps {
  request: RegistrationRequest;
  enterprise: { id: number; uuid: string };
  userId: number;
  onClose: () => void;
}

interface Failure {
  message: string;
  /** The environment exists: the retry creates only what is missing. */
  partial: boolean;
}

/** Registers a folder or an environment (with its columns); in "replace" mode, the replacement of an environment. */
export function RegistrationDialog({ request, enterprise, userId, onClose }: RegistrationDialogProps) {
  const { t } = useTranslation();
  const navigate = useNavigate();
  const queryClient = useQueryClient();
  const { data: tree } = useFolders();
  const replacing = request.mode === "replace" && request.oldEnvironmentId !== undefined;
  const translate = (key: string) => t(key);

  const initialInputs = (): DialogInputs => {
    const choice =
      replacing || request.folderId || request.option === "environment"
        ? "environment"
        : (request.option ?? null);
    return {
      ...EMPTY_INPUTS,
      choice,
      folderId: choice === "environment" && !replacing ? (request.folderId ?? null) : null,
      columns: choice === "environment" ? presetColumns("default", translate) : [],
    };
  };
  const [inputs, dispatch] = useReducer(dialogReducer, undefined, initialInputs);
  const [saving, setSaving] = useState(false);
  const [step, setStep] = useState<CreationStep | null>(null);
  const [failure, setFailure] = useState<Failure | null>(null);
  const [showBlank, setShowBlank] = useState(false);
  const [creation, setCreation] = useState<CreationState>(NOTHING_CREATED);
  const ids = { name: useId(), folderName: useId(), folder: useId(), columns: useId(), privacy: useId() };

  const locked = creation.environment !== null;
  const blank = blankColumns(inputs);

  const refreshLists = () =>
    Promise.all([
      invalidateFolders(queryClient, enterprise.id),
      queryClient.invalidateQueries({ queryKey: ["environments", String(enterprise.id)] }),
    ]);

  const close = () => {
    if (saving) return;
    // an environment created before a failed step must show up in the lists
    if (creation.environment) void refreshLists();
    onClose();
  };

  const submitFolder = async () => {
    setSaving(true);
    setFailure(null);
    try {
      await registrationApi.createFolder({
        name: inputs.folderName.trim(),
        parent_id: null,
        enterprise_id: enterprise.id,
        emoji: inputs.emoji ?? "",
        color: inputs.emoji ? null : inputs.color,
      });
      toast.success(t("folder_registered_successfully"));
      onClose();
    } catch (error) {
      console.error("folder registration failed", error);
      setFailure({ message: failureText(error, t("an_unexpected_error_occurred")), partial: false });
    } finally {
      setSaving(false);
      void invalidateFolders(queryClient, enterprise.id);
    }
  };

  const submitEnvironment = async () => {
    if (blank.length > 0) {
      setShowBlank(true);
      return;
    }
    setSaving(true);
    setFailure(null);
    const draft = environmentDraft(inputs, replacing ? request.oldEnvironmentId : undefined);
    try {
      const done = await runCreation(
        draft,
        { userId, enterpriseId: enterprise.id },
        registrationApi,
        creation,
        setStep,
      );
      setCreation(done);
      const created = done.environment;
      setSaving(false);
      toast.success(t("new_database_created_successfully"));
      if (created)
        void navigate(`/c/${encodeURIComponent(enterprise.uuid)}/e/${encodeURIComponent(created.uuid)}/k`);
      onClose();
    } catch (error) {
      console.error("environment registration failed", error);
      const failed = error instanceof CreationError ? error : null;
      const reached = failed?.state ?? creation;
      setCreation(reached);
      const reason = failureText(failed?.cause ?? error, t("an_unexpected_error_occurred"));
      let message = reason;
      if (failed && failed.step.kind === "column")
        message = t("registration_column_failed", { name: failed.step.name, reason });
      else if (failed && failed.step.kind === "view") message = t("registration_view_failed", { reason });
      setFailure({ message, partial: reached.environment !== null });
      setSaving(false);
    } finally {
      setStep(null);
      void refreshLists();
    }
  };

  const onSubmit = (event: SyntheticEvent) => {
    event.preventDefault();
    if (saving || !canSubmit(inputs)) return;
    if (inputs.choice === "folder") void submitFolder();
    else void submitEnvironment();
  };

  const stepText = (current: CreationStep) => {
    if (current.kind === "environment") return t("registration_step_environment");
    if (current.kind === "column")
      return t("registration_step_column", { index: current.index + 1, total: current.total });
    return t("registration_step_view");
  };
  const totalSteps = inputs.columns.length + 2;
  const stepNumber =
    step === null
      ? 0
      : step.kind === "environment"
        ? 1
        : step.kind === "column"
          ? step.index + 2
          : totalSteps;

  const choiceButton = (choice: "folder" | "environment") => {
    const active = inputs.choice === choice;
    const Icon = choice === "folder" ? FolderPlus : LayoutGrid;
    return (
      <button
        type="button"
        aria-pressed={active}
        disabled={saving || locked}
        onClick={() =>
          dispatch({
            type: "choose",
            choice,
            defaults: choice === "environment" ? presetColumns("default", translate) : [],
          })
        }
        className={cn(
          "flex flex-1 flex-col items-center gap-2 rounded-lg border-2 px-4 py-4 text-sm font-medium transition-colors focus-visible:outline-2 focus-visible:outline-offset-2 focus-visible:outline-brand-500 disabled:opacity-60",
          active
            ? "border-brand-500 bg-brand-50 text-brand-700 dark:bg-brand-900/40 dark:text-brand-100"
            : "border-zinc-200 hover:bg-zinc-50 dark:border-zinc-700 dark:hover:bg-zinc-800",
        )}
      >
        <Icon size={22} aria-hidden="true" />
        {choice === "folder" ? t("new_folder_option") : t("new_environment_option")}
      </button>
    );
  };

  return (
    <Dialog
      open
      onOpenChange={(open) => {
        if (!open) close();
      }}
      title={t("register_folder_or_environment")}
      description={replacing ? undefined : t("registration_description")}
      closeLabel={t("close_text")}
      className="w-[min(36rem,calc(100vw-2rem))]"
    >
      <form onSubmit={onSubmit} noValidate className="flex flex-col gap-4" aria-busy={saving}>
        {replacing && (
          <p
            role="note"
            className="rounded-md border border-red-200 bg-red-50 px-3 py-2 text-sm text-red-700 dark:border-red-900 dark:bg-red-950 dark:text-red-300"
          >
            {t("last_environment_warning")}
          </p>
        )}
        <div className="flex gap-3">
          {!replacing && choiceButton("folder")}
          {choiceButton("environment")}
        </div>

        {inputs.choice === "folder" && (
          <div className="flex flex-col gap-1">
            <label htmlFor={ids.folderName} className="text-sm font-medium">
              {t("icon_and_name")}
            </label>
            <div className="flex gap-2">
              <IconPicker
                color={inputs.color}
                emoji={inputs.emoji}
                onColor={(value) => dispatch({ type: "color", value })}
                onEmoji={(value) => dispatch({ type: "emoji", value })}
                disabled={saving}
              />
              <input
                id={ids.folderName}
                value={inputs.folderName}
                onChange={(event) => dispatch({ type: "folderName", value: event.target.value })}
                placeholder={t("folder_name")}
                maxLength={255}
                autoFocus
                disabled={saving}
                className={inputClass}
              />
            </div>
          </div>
        )}

        {inputs.choice === "environment" && (
          <>
            <fieldset className="flex flex-col gap-1" disabled={saving || locked}>
              <legend className="mb-1 text-sm font-medium">{t("privacy_text")}</legend>
              <div className="flex gap-2">
                {(["public", "private"] as const).map((value) => (
                  <label
                    key={value}
                    className={cn(
                      "flex cursor-pointer items-center gap-2 rounded-md border px-3 py-1.5 text-sm has-[:focus-visible]:outline-2 has-[:focus-visible]:outline-brand-500",
                      inputs.permission === value
                        ? "border-brand-500 bg-brand-50 dark:bg-brand-900/40"
                        : "border-zinc-300 dark:border-zinc-700",
                    )}
                  >
                    <input
                      type="radio"
                      name={ids.privacy}
                      value={value}
                      checked={inputs.permission === value}
                      onChange={() => dispatch({ type: "permission", value })}
                      className="accent-brand-600"
                    />
                    {value === "public" ? t("public_text") : t("private_text")}
                  </label>
                ))}
              </div>
            </fieldset>

            <div className="flex flex-col gap-1">
              <label htmlFor={ids.name} className="text-sm font-medium">
                {t("pipeline_name")}
              </label>
              <div className="flex gap-2">
                <IconPicker
                  color={inputs.color}
                  emoji={inputs.emoji}
                  onColor={(value) => dispatch({ type: "color", value })}
                  onEmoji={(value) => dispatch({ type: "emoji", value })}
                  disabled={saving || locked}
                />
                <input
                  id={ids.name}
                  value={inputs.environmentName}
                  onChange={(event) => dispatch({ type: "environmentName", value: event.target.value })}
                  placeholder={t("enter_environment_name")}
                  maxLength={255}
                  autoFocus
                  disabled={saving || locked}
                  className={inputClass}
                />
              </div>
            </div>

            {!replacing && (
              <div className="flex flex-col gap-1">
                <label htmlFor={ids.folder} className="text-sm font-medium">
                  {t("choose_folder_to_move")}
                </label>
                <FolderSelect
                  id={ids.folder}
                  folders={tree?.folders ?? []}
                  value={inputs.folderId}
                  onChoose={(folderId) => dispatch({ type: "folder", id: folderId })}
                  disabled={saving || locked}
                />
              </div>
            )}

            <ColumnsEditor
              inputs={inputs}
              dispatch={dispatch}
              labelId={ids.columns}
              disabled={saving}
              createdCount={creation.columnsDone}
              locked={locked}
              blank={showBlank ? blank : []}
              translate={translate}
            />
          </>
        )}

        {saving && step && (
          <div role="status" aria-live="polite" className="flex flex-col gap-1 text-sm">
            <span>{stepText(step)}</span>
            <progress
              max={totalSteps}
              value={stepNumber}
              aria-label={t("saving_text")}
              className="h-2 w-full accent-brand-600"
            />
          </div>
        )}
        {failure && (
          <FormError>
            {failure.partial ? `${t("registration_partial_failure")} ${failure.message}` : failure.message}
          </FormError>
        )}

        <div className="flex justify-end gap-2">
          <Button variant="secondary" onClick={close} disabled={saving}>
            {t("cancel_action")}
          </Button>
          <Button type="submit" disabled={saving || !canSubmit(inputs)} busy={saving}>
            {saving && (
              <span
                aria-hidden="true"
                className="h-4 w-4 animate-spin rounded-full border-2 border-white border-t-transparent"
              />
            )}
            {saving ? t("saving_text") : failure?.partial ? t("registration_retry") : t("register_text")}
          </Button>
        </div>
      </form>
    </Dialog>
  );
}

function ColumnsEditor({
  inputs,
  dispatch,
  labelId,
  disabled,
  createdCount,
  locked,
  blank,
  translate,
}: {
  inputs: DialogInputs;
  dispatch: (action: Parameters<typeof dialogReducer>[1]) => void;
  labelId: string;
  disabled: boolean;
  createdCount: number;
  locked: boolean;
  blank: string[];
  translate: (key: string) => string;
}) {
  const { t } = useTranslation();
  const presets: PresetName[] = ["default", "delivery", "template"];
  const presetLabel = (name: PresetName) =>
    presetColumns(name, translate)
      .map((column) => column.name)
      .join(", ");
  return (
    <section aria-labelledby={labelId} className="flex flex-col gap-2">
      <div className="flex items-center justify-between gap-2">
        <h3 id={labelId} className="text-sm font-medium">
          {t("columns_text")}
        </h3>
        <div className="flex items-center gap-1">
          <select
            aria-label={t("column_template")}
            value=""
            disabled={disabled || locked}
            onChange={(event) => {
              const name = event.target.value as PresetName | "";
              if (name) dispatch({ type: "columns", columns: presetColumns(name, translate) });
            }}
            className="rounded-md border border-zinc-300 bg-white px-2 py-1 text-xs dark:border-zinc-700 dark:bg-zinc-900"
          >
            <option value="">{t("column_template")}</option>
            {presets.map((name) => (
              <option key={name} value={name}>
                {presetLabel(name)}
              </option>
            ))}
          </select>
          <Button
            variant="ghost"
            size="sm"
            aria-label={t("add_column")}
            title={t("add_column")}
            disabled={disabled}
            onClick={() => dispatch({ type: "addColumn" })}
            className="px-2"
          >
            <Plus size={16} aria-hidden="true" />
          </Button>
        </div>
      </div>
      {inputs.columns.length === 0 && (
        <p className="text-sm text-zinc-500 dark:text-zinc-400">{t("no_columns_yet")}</p>
      )}
      <ol className="flex flex-col gap-2">
        {inputs.columns.map((column, index) => {
          // columns that already exist on the server after a failed step stay as they are
          const created = locked && index < createdCount;
          const fixed = disabled || created;
          const invalid = blank.includes(column.key);
          const label = t("column_n", { n: index + 1 });
          return (
            <li key={column.key} className="flex items-start gap-2">
              <IconPicker
                color={column.color}
                emoji={column.emoji}
                label={`${t("choose_color_or_emoji")} — ${label}`}
                onColor={(value) => dispatch({ type: "columnColor", key: column.key, value })}
                onEmoji={(value) => dispatch({ type: "columnEmoji", key: column.key, value })}
                disabled={fixed}
              />
              <ColumnNameInput
                label={label}
                value={column.name}
                onChange={(value) => dispatch({ type: "columnName", key: column.key, value })}
                disabled={fixed}
                invalid={invalid}
              />
              <div className="flex shrink-0 items-center">
                <Button
                  variant="ghost"
                  size="sm"
                  className="px-1.5"
                  aria-label={t("move_column_up", { name: column.name || label })}
                  disabled={fixed || index === 0 || (locked && index - 1 < createdCount)}
                  onClick={() => dispatch({ type: "moveColumn", key: column.key, by: -1 })}
                >
                  <ArrowUp size={14} aria-hidden="true" />
                </Button>
                <Button
                  variant="ghost"
                  size="sm"
                  className="px-1.5"
                  aria-label={t("move_column_down", { name: column.name || label })}
                  disabled={fixed || index === inputs.columns.length - 1}
                  onClick={() => dispatch({ type: "moveColumn", key: column.key, by: 1 })}
                >
                  <ArrowDown size={14} aria-hidden="true" />
                </Button>
                <Button
                  variant="ghost"
                  size="sm"
                  className="px-1.5 text-red-600 dark:text-red-400"
                  aria-label={t("remove_column", { name: column.name || label })}
                  disabled={fixed}
                  onClick={() => dispatch({ type: "removeColumn", key: column.key })}
                >
                  <Trash2 size={14} aria-hidden="true" />
                </Button>
              </div>
            </li>
          );
        })}
      </ol>
    </section>
  );
}
