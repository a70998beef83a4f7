/**
 * Card window events raised by other screens, applied to the board's cached copies so the
 * board follows them; ignored while a drag is in progress. "card-updated" is batched (100 ms).
 */
import type { QueryClient } from "@tanstack/react-query";
import { useEffect, useRef } from "react";
import { isRec, makeTarget, type Rec } from "../../core/query/cards";
import { mergeInput } from "../model/inputs";
import {
  columnHolding,
  findItem,
  insertIntoColumn,
  removeFromColumn,
  replaceInColumn,
} from "../model/columnCache";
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
export function applyPartialCard(card: Rec, partial: Rec): Rec {
  const next: Rec = { ...card };
  for (const field of PARTIAL_FIELDS) {
    if (!(field in partial)) continue;
    const value = partial[field];
    next[field] = (field === "priority" || field === "due_date") && value === "" ? null : value;
  }
  if (Array.isArray(partial.partial_inputs)) {
    let inputs = Array.isArray(next.inputs) ? next.inputs.filter(isRec) : [];
    for (const changed of partial.partial_inputs) if (isRec(changed)) inputs = mergeInput(inputs, changed);
    next.inputs = inputs;
  }
  return next;
}

export function useCardWindowEvents(client: QueryClient, environmentId: number | null, dragging: boolean) {
  const draggingRef = useRef(dragging);
  useEffect(() => {
    draggingRef.current = dragging;
  }, [dragging]);

  useEffect(() => {
    if (environmentId === null) return;
    const env = environmentId;
    const queue: Rec[] = [];
    let timer: ReturnType<typeof setTimeout> | null = null;
    const applyPartials = (partials: Rec[]) => {
      for (const partial of partials) {
        const target = makeTarget(
          partial.card_id ?? partial.id ?? (isRec(partial.card) ? partial.card.id : undefined),
        );
        if (target.id === null) continue;
        const column = columnHolding(client, env, target);
        if (column === null) continue;
        replaceInColumn(client, env, column, target, (item) => {
          const card = isRec(item.card) ? item.card : {};
          const next = applyPartialCard(card, partial);
          return PARTIAL_FIELDS.some((field) => next[field] !== card[field]) || next.inputs !== card.inputs
            ? { ...item, card: next }
            : item;
        });
      }
    };
    const stops = [
      onCardEvent("card-updated", (detail) => {
        if (draggingRef.current || !isRec(detail)) return;
        queue.push(detail);
        timer ??= setTimeout(() => {
          timer = null;
          applyPartials(queue.splice(0));
        }, 100);
      }),
      onCardEvent("cards-batch-updated", (detail) => {
        if (draggingRef.current) return;
        const list = Array.isArray(detail)
          ? detail
          : isRec(detail) && Array.isArray(detail.updates)
            ? detail.updates
            : [];
        applyPartials(list.filter(isRec));
      }),
      onCardEvent("card-deleted", (detail) => {
        if (draggingRef.current || !isRec(detail)) return;
        const target = makeTarget(detail.card_id);
        const column = columnHolding(client, env, target);
        if (column !== null) removeFromColumn(client, env, column, target);
      }),
      onCardEvent("card-deleted-failed", (detail) => {
        if (draggingRef.current || !isRec(detail) || !isRec(detail.card)) return;
        insertIntoColumn(client, env, detail.pipeline_id, detail.card, 0);
      }),
      onCardEvent("card-moved-environment", (detail) => {
        if (draggingRef.current || !isRec(detail)) return;
        const target = makeTarget(detail.cardId);
        const from = columnHolding(client, env, target);
        const item = findItem(client, env, target);
        if (from === null || !item) return;
        removeFromColumn(client, env, from, target);
        if (detail.toPipelineId !== null && detail.toPipelineId !== undefined) {
          const card = isRec(item.card) ? item.card : {};
          insertIntoColumn(
            client,
            env,
            detail.toPipelineId,
            {
              ...item,
              pipeline_id: detail.toPipelineId,
              card: { ...card, pipeline_id: detail.toPipelineId },
            },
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
