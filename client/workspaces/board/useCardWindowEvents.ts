/**
 * Card window events raised by other screens, applied to the board's cached copies so the
 * board follows them; ignored while a drag is in progress. "card-updated" is batched (100 ms).
 */
import type { QueryClient } from "@tanstack/react-query";
import { useEffect, useRef } from "react";
import { z } from "zod/mini";
import { makeTarget } from "@/core/query/cards";
import { mergeInput } from "../model/inputs";
import {
  columnHolding,
  findItem,
  insertIntoColumn,
  removeFromColumn,
  replaceInColumn,
} from "../model/columnCache";
import { inputValueSchema, placementSchema, type Card, type InputValue } from "../model/records";
import { onCardEvent } from "../events/windowEvents";

const PARTIAL_FIELDS = [
  "title",
  "description",
  "annotation",
  "priority",
  "date",
  "date_conclusion",
  "due_date",
  "progress",
  "subtasks_count",
  "checklist_subtasks_count",
  "notes_count",
  "comments_count",
  "inputs",
  "responsable",
  "label_cards_active",
  "last_annex",
  "attachments_count",
];

/** A cached card with a partial card applied (empty priority and due date become null). */
/** A partial card raised by another screen: `card_id` and any of the shown fields. */
export const partialCardSchema = z.looseObject({
  card_id: z.nullish(z.union([z.number(), z.string()])),
  id: z.nullish(z.union([z.number(), z.string()])),
  card: z.nullish(z.looseObject({ id: z.nullish(z.union([z.number(), z.string()])) })),
  inputs: z.nullish(z.array(inputValueSchema)),
  partial_inputs: z.nullish(z.array(inputValueSchema)),
});
export type PartialCard = z.infer<typeof partialCardSchema>;

const readPartial = (detail: unknown): PartialCard | null => partialCardSchema.safeParse(detail).data ?? null;

export function applyPartialCard(card: Card, partial: PartialCard): Card {
  const next: { [field: string]: unknown } = { ...card };
  for (const field of PARTIAL_FIELDS) {
    if (!(field in partial)) continue;
    const value = partial[field];
    next[field] = (field === "priority" || field === "due_date") && value === "" ? null : value;
  }
  if (partial.partial_inputs) {
    let inputs: InputValue[] = card.inputs ?? [];
    for (const changed of partial.partial_inputs) inputs = mergeInput(inputs, changed);
    next.inputs = inputs;
  }
  return next as Card;
}

export function useCardWindowEvents(client: QueryClient, environmentId: number | null, dragging: boolean) {
  const draggingRef = useRef(dragging);
  useEffect(() => {
    draggingRef.current = dragging;
  }, [dragging]);

  useEffect(() => {
    if (environmentId === null) return;
    const env = environmentId;
    const queue: PartialCard[] = [];
    let timer: ReturnType<typeof setTimeout> | null = null;
    const applyPartials = (partials: PartialCard[]) => {
      for (const partial of partials) {
        const target = makeTarget(partial.card_id ?? partial.id ?? partial.card?.id);
        if (target.id === null) continue;
        const column = columnHolding(client, env, target);
        if (column === null) continue;
        replaceInColumn(client, env, column, target, (item) => {
          const card = item.card;
          const next = applyPartialCard(card, partial);
          return PARTIAL_FIELDS.some((field) => next[field] !== card[field]) || next.inputs !== card.inputs
            ? { ...item, card: next }
            : item;
        });
      }
    };
    const stops = [
      onCardEvent("card-updated", (detail) => {
        const partial = readPartial(detail);
        if (draggingRef.current || !partial) return;
        queue.push(partial);
        timer ??= setTimeout(() => {
          timer = null;
          applyPartials(queue.splice(0));
        }, 100);
      }),
      onCardEvent("cards-batch-updated", (detail) => {
        if (draggingRef.current) return;
        const batch = z.looseObject({ updates: z.array(z.unknown()) }).safeParse(detail);
        const list: unknown[] = Array.isArray(detail) ? detail : batch.success ? batch.data.updates : [];
        applyPartials(
          list.flatMap((entry) => {
            const partial = readPartial(entry);
            return partial ? [partial] : [];
          }),
        );
      }),
      onCardEvent("card-deleted", (detail) => {
        const partial = readPartial(detail);
        if (draggingRef.current || !partial) return;
        const target = makeTarget(partial.card_id);
        const column = columnHolding(client, env, target);
        if (column !== null) removeFromColumn(client, env, column, target);
      }),
      onCardEvent("card-deleted-failed", (detail) => {
        const failed = z.looseObject({ card: placementSchema, pipeline_id: z.unknown() }).safeParse(detail);
        if (draggingRef.current || !failed.success) return;
        insertIntoColumn(client, env, failed.data.pipeline_id, failed.data.card, 0);
      }),
      onCardEvent("card-moved-environment", (detail) => {
        const moved = z
          .looseObject({ cardId: z.unknown(), toPipelineId: z.nullish(z.number()) })
          .safeParse(detail);
        if (draggingRef.current || !moved.success) return;
        const target = makeTarget(moved.data.cardId);
        const toPipelineId = moved.data.toPipelineId;
        const from = columnHolding(client, env, target);
        const item = findItem(client, env, target);
        if (from === null || !item) return;
        removeFromColumn(client, env, from, target);
        if (toPipelineId !== null && toPipelineId !== undefined) {
          insertIntoColumn(
            client,
            env,
            toPipelineId,
            { ...item, pipeline_id: toPipelineId, card: { ...item.card, pipeline_id: toPipelineId } },
            0,
          );
        }
      }),
    ];
    return () => {
      if (timer) clearTimeout(timer);
      stops.forEach((stop) => stop());
    };
  }, [client, environmentId]);
}
