/**
 * Task templates of an environment: the record, its calls, the ["card-models", environment]
 * query and the menu's rules (which entry is the default, what each row offers).
 */
import { useQuery, type QueryClient } from "@tanstack/react-query";
import { z } from "zod/mini";
import { unwrappedCardApi } from "../api/cardApi";
import { parseList, parseRecord } from "../model/records";

export const cardModelSchema = z.looseObject({
  id: z.number(),
  name: z.string(),
  icon: z.nullish(z.string()),
  is_default: z.catch(z.boolean(), false),
  recurrent: z.catch(z.boolean(), false),
  recurrent_info: z.optional(z.unknown()),
  created_by: z.nullish(z.number()),
  card_uuid: z.nullish(z.string()),
  can_manage: z.catch(z.boolean(), false),
  can_set_default: z.catch(z.boolean(), false),
});
export type CardModel = z.infer<typeof cardModelSchema>;

export const cardModelsKey = (environmentId: number | null) => [
  "card-models",
  environmentId === null ? "none" : String(environmentId),
];

export function useCardModels(environmentId: number | null, enabled = true) {
  return useQuery({
    queryKey: cardModelsKey(environmentId),
    queryFn: async () => {
      const answer = (await unwrappedCardApi.cardModels(environmentId ?? 0)) as { data?: unknown };
      return parseList(cardModelSchema, "card model", answer.data);
    },
    enabled: enabled && environmentId !== null,
    staleTime: 30_000,
  });
}

export const invalidateCardModels = (client: QueryClient) =>
  client.invalidateQueries({ queryKey: ["card-models"] });

const appliedSchema = z.looseObject({
  data: z.looseObject({
    cards: z.array(z.looseObject({ id: z.number(), uuid: z.string(), title: z.nullish(z.string()) })),
  }),
});

/** Applies a template in the environment (its first column unless one is named): the tasks made. */
export async function applyCardModel(modelId: number, environmentId: number, pipelineId?: number | null) {
  const answer = await unwrappedCardApi.applyCardModel(modelId, {
    environment_id: environmentId,
    ...(pipelineId ? { pipeline_id: pipelineId } : {}),
  });
  return parseRecord(appliedSchema, "applied template", answer).data.cards;
}

/** The card that holds a template's content, to open in the task panel. */
export async function cardModelEditor(modelId: number): Promise<{ uuid: string; title: string }> {
  const answer = parseRecord(
    z.looseObject({ data: z.looseObject({ uuid: z.string(), title: z.nullish(z.string()) }) }),
    "template editor",
    await unwrappedCardApi.cardModelEditCard(modelId),
  );
  return { uuid: answer.data.uuid, title: answer.data.title ?? "" };
}

export type RowAction = "edit" | "apply" | "recurrence" | "set_default" | "remove_default" | "delete";

/**
 * What a template row offers: its managers edit and delete it; the enterprise's owners and
 * managers set or remove the default; everyone who sees it may apply it.
 */
export function rowActions(model: CardModel): RowAction[] {
  const actions: RowAction[] = ["apply"];
  if (model.can_manage) actions.push("edit", "recurrence");
  if (model.can_set_default) actions.push(model.is_default ? "remove_default" : "set_default");
  if (model.can_manage) actions.push("delete");
  return actions;
}

/** A click on a template's name: its managers open its editor card, everyone else applies it. */
export const clickAction = (model: CardModel): "edit" | "apply" => (model.can_manage ? "edit" : "apply");

/** The blank entry carries "Padrão" when no template is the default. */
export const blankIsDefault = (models: readonly CardModel[]) => !models.some((model) => model.is_default);

/** The blank entry offers "Definir como padrão" to those who may choose it, while a template is the default. */
export const blankOffersDefault = (models: readonly CardModel[]) =>
  !blankIsDefault(models) && models.some((model) => model.can_set_default);

/** The menu after a default toggle: the template is the only default, or, when it was, none is. */
export function toggledDefault(models: readonly CardModel[], modelId: number): CardModel[] {
  const was = models.find((model) => model.id === modelId)?.is_default === true;
  return models.map((model) => ({ ...model, is_default: !was && model.id === modelId }));
}
