import { useQueryClient } from "@tanstack/react-query";
import { useId, useState, type SyntheticEvent } from "react";
import { useTranslation } from "react-i18next";
import { toast } from "@/ui/toast";
import { useEnvironmentContext } from "@/core/context/EnvironmentProvider";
import { normaliseEnvironment } from "@/core/context/model";
import { Button } from "@/ui/Button";
import { Dialog } from "@/ui/Dialog";
import { FormError, inputClass } from "@/ui/Field";
import { IconPicker } from "../icon/IconPicker";
import { failureText, registrationApi } from "../registration/api";
import { FolderSelect } from "../registration/FolderSelect";
import { invalidateFolders, useFolders, type TreeEnvironment } from "../tree/folders";
import { editBody, editValuesOf } from "./editValues";

/**
 * Editing an environment's name, icon (colour or emoji) and folder. After the save the folder
 * tree and the environment lists are refreshed, and the current environment takes the new
 * record when it is the one edited. A failure keeps the dialog open with the reason.
 */
export function EnvironmentEditDialog({
  environment,
  enterpriseId,
  onClose,
}: {
  environment: TreeEnvironment;
  enterpriseId: number;
  onClose: () => void;
}) {
  const { t } = useTranslation();
  const client = useQueryClient();
  const { data: tree } = useFolders();
  const { environment: current, setEnvironment } = useEnvironmentContext();
  const ids = { name: useId(), folder: useId() };
  const [values, setValues] = useState(() => editValuesOf(environment));
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const empty = values.name.trim() === "";

  const submit = async (event: SyntheticEvent) => {
    event.preventDefault();
    if (empty || busy) return;
    setBusy(true);
    setError(null);
    try {
      const answer: unknown = await registrationApi.updateEnvironment(
        environment.id,
        editBody(values, enterpriseId),
      );
      const record =
        answer && typeof answer === "object" && "environment" in answer ? answer.environment : answer;
      const fresh = normaliseEnvironment(record);
      if (fresh && current && current.uuid === fresh.uuid)
        setEnvironment((previous) => (previous ? { ...previous, ...fresh } : fresh));
      await Promise.all([
        invalidateFolders(client, enterpriseId),
        client.invalidateQueries({ queryKey: ["environments", String(enterpriseId)] }),
      ]);
      toast.success(t("environment_edited_successfully"));
      setBusy(false);
      onClose();
    } catch (failure) {
      setError(failureText(failure, t("an_unexpected_error_occurred")));
      setBusy(false);
    }
  };

  return (
    <Dialog
      open
      onOpenChange={(open) => {
        if (!open && !busy) onClose();
      }}
      title={t("edit_environment")}
      closeLabel={t("close_text")}
    >
      <form onSubmit={(event) => void submit(event)} className="flex flex-col gap-4" noValidate>
        <div className="flex flex-col gap-1">
          <label htmlFor={ids.name} className="text-sm font-medium">
            {t("environment_name")}
          </label>
          <div className="flex gap-2">
            <IconPicker
              color={values.color}
              emoji={values.emoji}
              onColor={(color) => setValues((v) => ({ ...v, color, emoji: null }))}
              onEmoji={(emoji) => setValues((v) => ({ ...v, emoji, color: null }))}
              disabled={busy}
            />
            <input
              id={ids.name}
              autoFocus
              value={values.name}
              maxLength={120}
              placeholder={t("enter_environment_name")}
              disabled={busy}
              aria-invalid={empty || undefined}
              onChange={(event) => setValues((v) => ({ ...v, name: event.target.value }))}
              className={inputClass}
            />
          </div>
        </div>
        <div className="flex flex-col gap-1">
          <label htmlFor={ids.folder} className="text-sm font-medium">
            {t("folder_text")}
          </label>
          <FolderSelect
            id={ids.folder}
            folders={tree?.folders ?? []}
            value={values.folderId}
            onChoose={(folderId) =>
              setValues((v) => ({ ...v, folderId: v.folderId === folderId ? null : folderId }))
            }
            disabled={busy}
          />
        </div>
        <FormError>{error}</FormError>
        <div className="flex justify-end gap-2">
          <Button variant="secondary" onClick={onClose} disabled={busy}>
            {t("cancel_action")}
          </Button>
          <Button type="submit" disabled={empty || busy} busy={busy}>
            {t("save_text")}
          </Button>
        </div>
      </form>
    </Dialog>
  );
}
