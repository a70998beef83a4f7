/**
 * The properties panel's "Recorrência" row: the summary of the task's recurrence, or "Não
 * recorrente". Editors open the recurrence dialog from it; a task on a board recurs into its
 * column there, a private task on no board without one, a subtask never.
 */
import { Repeat } from "lucide-react";
import { lazy, Suspense, useState } from "react";
import { useTranslation } from "react-i18next";
import { toast } from "@/ui/toast";
import { unwrappedCardApi } from "../api/cardApi";
import type { TaskDetail } from "./api";
import { writeTask, type TaskWriteContext } from "./mutations";
import {
  cardRecurrenceBody,
  draftFromInfo,
  isRecurring,
  recurrenceSummary,
  taskRecurrencePlace,
  type RecurrenceDraft,
} from "./recurrence";

const RecurrenceDialog = lazy(() => import("./RecurrenceDialog"));

/** The answer's card under `card`, as the panel's writes merge it. */
const asCardAnswer = (answer: { data?: unknown }) => ({ card: answer.data });

export function TaskRecurrence({
  detail,
  canEdit,
  ctx,
}: {
  detail: TaskDetail;
  canEdit: boolean;
  ctx: TaskWriteContext;
}) {
  const { t } = useTranslation();
  const [open, setOpen] = useState(false);
  const card = detail.card;
  const recurring = isRecurring(card);
  const summary = recurring ? recurrenceSummary(draftFromInfo(card.recurrent_info), t) : t("not_recurring");
  const place = taskRecurrencePlace(card, detail.environment?.id ?? null);

  const save = async (draft: RecurrenceDraft) => {
    if (!place) {
      toast.error(t("recurrence_missing_env_pipeline"));
      return false;
    }
    try {
      await writeTask(
        ctx,
        null,
        async () =>
          asCardAnswer(
            await unwrappedCardApi.saveRecurrence(
              cardRecurrenceBody(draft, {
                cardId: card.id,
                place,
                timeZone: Intl.DateTimeFormat().resolvedOptions().timeZone,
              }),
            ),
          ),
        "recurrence_save_error",
      );
      toast.success(t("recurrence_saved"));
      return true;
    } catch {
      return false; // told by writeTask
    }
  };
  const disable = async () => {
    try {
      await writeTask(
        ctx,
        null,
        async () => asCardAnswer(await unwrappedCardApi.disableRecurrence(card.id)),
        "recurrence_disable_error",
      );
      toast.success(t("recurrence_disabled"));
      return true;
    } catch {
      return false;
    }
  };

  const editable = canEdit && card.parent_card_id == null;
  return (
    <>
      {editable ? (
        <button
          type="button"
          onClick={() => (place ? setOpen(true) : toast.error(t("recurrence_missing_env_pipeline")))}
          className="flex min-h-7 w-full items-center gap-1.5 rounded px-1 text-left text-sm hover:bg-zinc-100 dark:hover:bg-zinc-800"
          data-testid="task-recurrence"
        >
          <Repeat size={13} aria-hidden="true" className={recurring ? "text-brand-600" : "text-zinc-400"} />
          <span className={recurring ? "" : "text-zinc-500 dark:text-zinc-400"}>{summary}</span>
        </button>
      ) : (
        <span className="flex min-h-7 items-center gap-1.5 px-1 text-sm" data-testid="task-recurrence">
          <Repeat size={13} aria-hidden="true" className="text-zinc-400" />
          <span className={recurring ? "" : "text-zinc-500 dark:text-zinc-400"}>{summary}</span>
        </span>
      )}
      {open && (
        <Suspense fallback={null}>
          <RecurrenceDialog
            initial={draftFromInfo(card.recurrent_info)}
            description={card.title ?? undefined}
            onSave={save}
            onDisable={recurring ? disable : undefined}
            onClose={() => setOpen(false)}
          />
        </Suspense>
      )}
    </>
  );
}
