/** The panel's writes: each patches the open task at once, then takes the server's card. */
import type { QueryClient } from "@tanstack/react-query";
import { errorMessage, statusOf } from "@/core/api/errors";
import { applyServerCard } from "@/core/query/board";
import { emitWindowEvent } from "@/core/shared/events";
import { workspaceKeys } from "../api/keys";
import type { Card } from "../model/records";
import type { TaskDetail } from "./api";

export interface TaskWriteContext {
  client: QueryClient;
  uuid: string;
  cardId: number;
  t: (key: string, values?: Record<string, unknown>) => string;
  toastError: (message: string) => void;
}

/** Applies a patch to the cached detail of the open task. */
export function patchDetail(client: QueryClient, uuid: string, patch: Partial<Card>) {
  client.setQueryData<TaskDetail>(workspaceKeys.cardDataV2(uuid), (current) =>
    current ? { ...current, card: { ...current.card, ...patch } } : current,
  );
}

/**
 * Runs one write: the patch shows at once; the answer's card is merged everywhere; a failure
 * puts the server's state back and says why (a 403: the server's message or "Sem permissão").
 */
export async function writeTask(
  ctx: TaskWriteContext,
  patch: Partial<Card> | null,
  request: () => Promise<unknown>,
  failureKey = "something_went_wrong",
): Promise<unknown> {
  const key = workspaceKeys.cardDataV2(ctx.uuid);
  await ctx.client.cancelQueries({ queryKey: key });
  const before = ctx.client.getQueryData<TaskDetail>(key);
  if (patch) patchDetail(ctx.client, ctx.uuid, patch);
  try {
    const answer = await request();
    applyServerCard(ctx.client, answer);
    if (patch) emitWindowEvent("card-updated", { card_id: ctx.cardId, ...patch });
    return answer;
  } catch (error) {
    if (before) ctx.client.setQueryData(key, before);
    const fallback = statusOf(error) === 403 ? ctx.t("no_permission") : ctx.t(failureKey);
    ctx.toastError(errorMessage(error, fallback));
    throw error;
  } finally {
    // the acting window does not hear its own events: the detail and history are read again
    void ctx.client.invalidateQueries({ queryKey: key });
    void ctx.client.invalidateQueries({ queryKey: workspaceKeys.cardHistory(ctx.uuid) });
  }
}
