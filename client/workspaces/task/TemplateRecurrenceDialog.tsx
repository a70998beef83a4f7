/**
 * "Configurar recorrência" for a task template: saving sends the template's recurrence; the
 * template list is read again either way.
 */
import { useQueryClient } from "@tanstack/react-query";
import { useTranslation } from "react-i18next";
import { errorMessage } from "@/core/api/errors";
import { toast } from "@/ui/toast";
import { unwrappedCardApi } from "../api/cardApi";
import { draftFromInfo, modelRecurrenceBody, type RecurrenceDraft } from "./recurrence";
import RecurrenceDialog from "./RecurrenceDialog";
import { invalidateCardModels, type CardModel } from "./templates";

export default function TemplateRecurrenceDialog({
  model,
  environmentId,
  onClose,
}: {
  model: CardModel;
  environmentId: number;
  onClose: () => void;
}) {
  const { t } = useTranslation();
  const client = useQueryClient();
  const save = async (draft: RecurrenceDraft) => {
    try {
      await unwrappedCardApi.saveRecurrence(
        modelRecurrenceBody(draft, {
          modelId: model.id,
          environmentId,
          timeZone: Intl.DateTimeFormat().resolvedOptions().timeZone,
        }),
      );
      toast.success(t("recurrence_saved"));
      return true;
    } catch (error) {
      toast.error(errorMessage(error, t("recurrence_error")));
      return false;
    } finally {
      void invalidateCardModels(client);
    }
  };
  return (
    <RecurrenceDialog
      initial={draftFromInfo(model.recurrent_info)}
      description={model.name}
      onSave={save}
      onClose={onClose}
    />
  );
}
