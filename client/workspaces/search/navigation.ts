/** Where choosing a palette row goes: an environment's view, or a task inside its environment or the inbox. */
import type { LayoutMemory } from "@/core/frame/layout/layoutMemory";
import { isRec, type Rec } from "@/core/query/cards";
import {
  paletteEnvironment,
  parentChain,
  placementsOf,
  taskColumnId,
  taskEnvironmentId,
  taskUuid,
  type PaletteEnvironment,
} from "./model";
import { targetView } from "../tree/model";

const segment = encodeURIComponent;

/** An environment opens in the view remembered for it, else the last main route's view, else the board. */
export function environmentPath(
  enterpriseUuid: string,
  environmentUuid: string,
  memory: LayoutMemory | null,
): string {
  const view = memory ? targetView(memory, environmentUuid) : "k";
  return `/c/${segment(enterpriseUuid)}/e/${segment(environmentUuid)}/${view}`;
}

/** The task to open (`task_id`, the root of its parent chain) and the subtask inside it, if any. */
export function taskQuery(card: Rec): string | null {
  const own = taskUuid(card);
  if (!own) return null;
  const root =
    [...parentChain(card)]
      .reverse()
      .map(taskUuid)
      .find((uuid) => uuid !== null) ?? null;
  const params = new URLSearchParams({ task_id: root ?? own });
  if (root && root !== own) params.set("open_subtask", own);
  return params.toString();
}

/** A private task opens in the inbox. */
export function privateTaskPath(enterpriseUuid: string, card: Rec): string | null {
  const query = taskQuery(card);
  return query ? `/c/${segment(enterpriseUuid)}/inbox?${query}` : null;
}

/** Any other task opens on its environment's board. */
export function environmentTaskPath(
  enterpriseUuid: string,
  environmentUuid: string,
  card: Rec,
): string | null {
  const query = taskQuery(card);
  return query ? `/c/${segment(enterpriseUuid)}/e/${segment(environmentUuid)}/k?${query}` : null;
}

/** An environment as far as a task's answer names it: at least its id and uuid. */
export interface TaskEnvironment {
  id: number | null;
  uuid: string;
  /** The full record when one is known (to make it current at once). */
  environment: PaletteEnvironment | null;
}

export interface ResolveDeps {
  /** Environments already in the cache (the list and the tree). */
  cached: readonly PaletteEnvironment[];
  /** The environment of a column, from the cached column lists. */
  columnEnvironment: (columnId: number) => number | null;
  /** Reads the card with its relations (placements, column, parents). */
  loadWithRelations: (cardId: number) => Promise<unknown>;
}

function fromAnswer(card: Rec, deps: ResolveDeps): TaskEnvironment | null {
  // 1. a placement naming its environment
  for (const placement of placementsOf(card)) {
    const named = isRec(placement.environment) ? placement.environment : null;
    const given = named?.uuid ?? placement.environment_uuid;
    const uuid = typeof given === "string" ? given.trim() : "";
    if (uuid === "") continue;
    const environment = deps.cached.find((entry) => entry.uuid === uuid) ?? paletteEnvironment(named);
    return { id: environment?.id ?? null, uuid, environment };
  }
  // 2. the environment id of the card, found among the cached environments
  const byId = (environmentId: number | null) =>
    environmentId === null ? undefined : deps.cached.find((entry) => entry.id === environmentId);
  const cached = byId(taskEnvironmentId(card));
  if (cached) return { id: cached.id, uuid: cached.uuid, environment: cached };
  // 3. the environment of the card's column
  const columnId = taskColumnId(card);
  const byColumn = byId(columnId === null ? null : deps.columnEnvironment(columnId));
  if (byColumn) return { id: byColumn.id, uuid: byColumn.uuid, environment: byColumn };
  return null;
}

/**
 * The environment a task opens in: from its placements, the cached environments or the
 * column map; failing those, from the card read with its relations. Null when none tells.
 */
export async function resolveTaskEnvironment(card: Rec, deps: ResolveDeps): Promise<TaskEnvironment | null> {
  const direct = fromAnswer(card, deps);
  if (direct) return direct;
  const cardId = Number(card.id);
  if (!Number.isInteger(cardId) || cardId <= 0) return null;
  const answer = await deps.loadWithRelations(cardId);
  const loaded = isRec(answer) && isRec(answer.card) ? answer.card : answer;
  return isRec(loaded) ? fromAnswer(loaded, deps) : null;
}
