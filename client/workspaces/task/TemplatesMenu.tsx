/**
 * The list of the "Novo" button's arrow: the environment's task templates, each opening its
 * editor card (or, for those who may not edit it, creating a task from it), with the default
 * mark and each row's options; "Vazio" opens the blank creation dialog.
 */
import { useQueryClient } from "@tanstack/react-query";
import { MoreHorizontal, Repeat } from "lucide-react";
import { useTranslation } from "react-i18next";
import { toast } from "@/ui/toast";
import { Menu } from "@/ui/Overlays";
import { unwrappedCardApi } from "../api/cardApi";
import { KEY_NAMES } from "../api/keys";
import type { Environment } from "../model/records";
import { useTaskDetails } from "./TaskDetailsProvider";
import {
  applyCardModel,
  blankIsDefault,
  blankOffersDefault,
  cardModelEditor,
  cardModelsKey,
  clickAction,
  invalidateCardModels,
  rowActions,
  toggledDefault,
  useCardModels,
  type CardModel,
  type RowAction,
} from "./templates";

const ACTION_LABEL: Record<RowAction, string> = {
  apply: "apply_template",
  edit: "edit_text",
  recurrence: "recurrence_text",
  set_default: "set_as_default",
  remove_default: "remove_default",
  delete: "delete_text",
};

function DefaultBadge() {
  const { t } = useTranslation();
  return (
    <span className="rounded bg-brand-100 px-1.5 py-0.5 text-[10px] font-semibold text-brand-900 dark:bg-brand-900 dark:text-brand-100">
      {t("default_badge")}
    </span>
  );
}

export default function TemplatesMenu({
  environment,
  onBlank,
  onDone,
  onRecurrence,
}: {
  environment: Environment;
  onBlank: () => void;
  onDone: () => void;
  /** Opens the template's recurrence dialog (outside this menu, which closes). */
  onRecurrence: (model: CardModel) => void;
}) {
  const { t } = useTranslation();
  const client = useQueryClient();
  const tasks = useTaskDetails();
  const models = useCardModels(environment.id);
  const list = models.data ?? [];

  const run = async (model: CardModel, action: RowAction) => {
    try {
      if (action === "edit") {
        const card = await cardModelEditor(model.id).catch((error: unknown) => {
          toast.error(t("template_edit_error"));
          throw error;
        });
        onDone();
        tasks.openTask(card.uuid, card.title);
      } else if (action === "apply") {
        const cards = await applyCardModel(model.id, environment.id).catch((error: unknown) => {
          toast.error(t("template_apply_error"));
          throw error;
        });
        onDone();
        toast.success(t("template_applied"));
        void client.invalidateQueries({ queryKey: KEY_NAMES.cardDataV2 });
        for (const key of [KEY_NAMES.environmentBoard, KEY_NAMES.pipelineCardsByColumn, KEY_NAMES.inbox])
          void client.invalidateQueries({ queryKey: key });
        const first = cards[0];
        if (first) tasks.openTask(first.uuid, first.title ?? "");
      } else if (action === "recurrence") {
        onDone();
        onRecurrence(model);
      } else if (action === "set_default" || action === "remove_default") {
        client.setQueryData(cardModelsKey(environment.id), toggledDefault(list, model.id));
        await unwrappedCardApi
          .toggleDefaultCardModel(model.id)
          .finally(() => void invalidateCardModels(client));
      } else {
        const recurring = model.recurrent;
        const question = recurring
          ? `${t("delete_recurring_template_title")}\n${t("delete_recurring_template_body")}`
          : `${t("delete_template_title")}\n${t("delete_template_body")}`;
        if (!window.confirm(question)) return;
        await unwrappedCardApi.deleteCardModel(model.id).finally(() => void invalidateCardModels(client));
        toast.success(t("template_deleted"));
      }
    } catch {
      if (action !== "edit" && action !== "apply") toast.error(t("something_went_wrong"));
    }
  };

  const clearDefault = async () => {
    client.setQueryData(
      cardModelsKey(environment.id),
      list.map((model) => ({ ...model, is_default: false })),
    );
    try {
      await unwrappedCardApi.clearDefaultCardModel(environment.id);
    } catch {
      toast.error(t("something_went_wrong"));
    } finally {
      void invalidateCardModels(client);
    }
  };

  const row = "flex items-center gap-2 rounded-md px-2 py-1.5 text-sm";
  return (
    <div className="flex w-72 flex-col gap-0.5" data-testid="templates-menu">
      <p className="px-2 pb-1 text-xs font-semibold text-zinc-500">
        {t("templates_for", { name: environment.name })}
      </p>
      {models.isPending ? (
        <p className="px-2 py-1 text-sm text-zinc-500">{t("loading_text")}</p>
      ) : list.length === 0 ? (
        <p className="px-2 py-1 text-xs text-zinc-500">{t("no_templates_hint")}</p>
      ) : (
        <ul className="flex max-h-72 flex-col overflow-y-auto">
          {list.map((model) => (
            <li key={model.id} className={row} data-testid="template-row">
              <button
                type="button"
                className="flex min-w-0 flex-1 items-center gap-1.5 text-left hover:underline"
                onClick={() => void run(model, clickAction(model))}
              >
                <span className="truncate">{model.name}</span>
                {model.recurrent && <Repeat size={12} aria-label={t("recurring_template")} />}
                {model.is_default && <DefaultBadge />}
              </button>
              <Menu
                label={t("template_options", { name: model.name })}
                trigger={
                  <button
                    type="button"
                    aria-label={t("template_options", { name: model.name })}
                    className="rounded p-1 text-zinc-500 hover:bg-zinc-100 dark:hover:bg-zinc-800"
                  >
                    <MoreHorizontal size={14} aria-hidden="true" />
                  </button>
                }
                items={rowActions(model).map((action) => ({
                  label: t(ACTION_LABEL[action]),
                  danger: action === "delete",
                  onSelect: () => void run(model, action),
                }))}
              />
            </li>
          ))}
        </ul>
      )}
      <div className={`${row} border-t border-zinc-200 pt-2 dark:border-zinc-800`}>
        <button
          type="button"
          className="flex flex-1 items-center gap-1.5 text-left hover:underline"
          onClick={onBlank}
          data-testid="template-blank"
        >
          {t("blank_text")}
          {blankIsDefault(list) && <DefaultBadge />}
        </button>
        {blankOffersDefault(list) && (
          <button
            type="button"
            className="text-xs text-brand-700 hover:underline dark:text-brand-100"
            onClick={() => void clearDefault()}
          >
            {t("set_as_default")}
          </button>
        )}
      </div>
    </div>
  );
}
