/** The palette's data: environments and tasks found, their order and how a task row names its place. */
import { isRec, type Rec } from "@/core/query/cards";
import { safeHex, textOf } from "../model/card";
import { rankByTitle, titleWordsMatcher } from "../model/search";

export interface PaletteEnvironment {
  id: number;
  uuid: string;
  name: string;
  color: string | null;
  photo: string | null;
  folderId: number | null;
  createdAt: string | null;
  record: Rec;
}

export interface PaletteFolder {
  id: number;
  name: string;
}

/** How many environments the server search contributes at most, and how many show without text. */
export const SERVER_ENVIRONMENT_LIMIT = 50;
export const RECENT_COUNT = 5;

const positiveId = (value: unknown): number | null => {
  const n = typeof value === "string" && value.trim() !== "" ? Number(value) : value;
  return typeof n === "number" && Number.isInteger(n) && n > 0 ? n : null;
};

/** An environment record (or `{environment}` wrapper) as the palette uses it; null without id, uuid or name. */
export function paletteEnvironment(
  value: unknown,
  folderId: number | null = null,
): PaletteEnvironment | null {
  const record = isRec(value) && isRec(value.environment) ? value.environment : value;
  if (!isRec(record)) return null;
  const envId = positiveId(record.id);
  const uuid = typeof record.uuid === "string" ? record.uuid.trim() : "";
  if (envId === null || uuid === "" || typeof record.name !== "string") return null;
  const photo = typeof record.photo === "string" && record.photo.trim() !== "" ? record.photo : null;
  return {
    id: envId,
    uuid,
    name: record.name,
    color: safeHex(record.color),
    photo,
    folderId: positiveId(record.folder_id) ?? folderId,
    createdAt: typeof record.created_at === "string" ? record.created_at : null,
    record,
  };
}

/** The environments of an environment-list answer (`{environments}`, `{data}` or a bare list). */
export function environmentsOfAnswer(answer: unknown): PaletteEnvironment[] {
  let list: unknown = answer;
  if (isRec(answer)) list = answer.environments ?? answer.data;
  if (isRec(list) && Array.isArray(list.data)) list = list.data;
  if (!Array.isArray(list)) return [];
  return list.map((entry) => paletteEnvironment(entry)).filter((entry) => entry !== null);
}

/** The folders and environments of a folder-tree answer, depth first; each environment knows its folder. */
export function flattenTree(tree: unknown): { environments: PaletteEnvironment[]; folders: PaletteFolder[] } {
  const environments: PaletteEnvironment[] = [];
  const folders: PaletteFolder[] = [];
  if (!isRec(tree)) return { environments, folders };
  const addEnvironments = (list: unknown, folderId: number | null) => {
    if (!Array.isArray(list)) return;
    for (const entry of list) {
      const environment = paletteEnvironment(entry, folderId);
      if (environment) environments.push(environment);
    }
  };
  const visit = (list: unknown, depth: number) => {
    if (!Array.isArray(list) || depth > 20) return;
    for (const entry of list as unknown[]) {
      const folder = isRec(entry) && isRec(entry.folder) ? entry.folder : entry;
      if (!isRec(folder)) continue;
      const folderId = positiveId(folder.id);
      if (folderId === null) continue;
      folders.push({ id: folderId, name: textOf(folder.name) });
      addEnvironments(folder.environments, folderId);
      visit(folder.children, depth + 1);
    }
  };
  visit(tree.folders, 0);
  addEnvironments(tree.environments, null);
  return { environments, folders };
}

/** One entry per uuid, the first seen winning. */
export function dedupeByUuid<T extends { uuid: string }>(items: readonly T[]): T[] {
  const seen = new Set<string>();
  return items.filter((item) => {
    if (seen.has(item.uuid)) return false;
    seen.add(item.uuid);
    return true;
  });
}

/** The last `count` environments of the list, newest first (creation time, else the larger id). */
export function recentEnvironments(
  list: readonly PaletteEnvironment[],
  count = RECENT_COUNT,
): PaletteEnvironment[] {
  return dedupeByUuid(list)
    .map((environment, order) => ({ environment, order }))
    .sort(
      (a, b) =>
        (b.environment.createdAt ?? "").localeCompare(a.environment.createdAt ?? "") ||
        b.environment.id - a.environment.id ||
        b.order - a.order,
    )
    .slice(0, count)
    .map((entry) => entry.environment);
}

/**
 * Environments for a text: the local ones whose name holds every word (ranked like tasks),
 * then the server's results (at most 50) not already shown.
 */
export function environmentResults(
  local: readonly PaletteEnvironment[],
  server: readonly PaletteEnvironment[],
  term: string,
): PaletteEnvironment[] {
  const matches = titleWordsMatcher(term);
  if (!matches) return [];
  const found = rankByTitle(
    dedupeByUuid(local).filter((environment) => matches(environment.name)),
    term,
    (environment) => environment.name,
  );
  const shown = new Set(found.map((environment) => environment.uuid));
  const extra = dedupeByUuid(server.slice(0, SERVER_ENVIRONMENT_LIMIT)).filter(
    (environment) => !shown.has(environment.uuid),
  );
  return [...found, ...extra];
}

/** A task's uuid, when it has a usable one. */
export const taskUuid = (card: Rec): string | null =>
  typeof card.uuid === "string" && card.uuid.trim() !== "" ? card.uuid.trim() : null;

export const taskTitle = (card: Rec): string => textOf(card.title).trim();

/**
 * Tasks for a text: every page's tasks, one per uuid, those whose title holds every word,
 * starts-with first, then contains, then the rest, each alphabetical.
 */
export function taskResults(items: readonly Rec[], term: string): Rec[] {
  const matches = titleWordsMatcher(term);
  const unique = dedupeByUuid(
    items.flatMap((card) => {
      const uuid = taskUuid(card);
      return uuid ? [{ uuid, card }] : [];
    }),
  ).map((entry) => entry.card);
  if (!matches) return unique;
  return rankByTitle(
    unique.filter((card) => matches(taskTitle(card))),
    term,
    taskTitle,
  );
}

export const isPrivateTask = (card: Rec): boolean =>
  card.private === true || card.private === 1 || card.is_private === true || card.is_private === 1;

/** The parent of a task as the answer gives it (`parent_card` or `parent`). */
const parentOf = (card: Rec): Rec | null =>
  isRec(card.parent_card) ? card.parent_card : isRec(card.parent) ? card.parent : null;

/** The parents of a task, nearest first: the `parents` list (root first) when given, else the nested parents. */
export function parentChain(card: Rec): Rec[] {
  if (Array.isArray(card.parents)) return card.parents.filter(isRec).reverse();
  const chain: Rec[] = [];
  for (let parent = parentOf(card); parent && chain.length < 20; parent = parentOf(parent))
    chain.push(parent);
  return chain;
}

/** The placements of a task: the visible ones when given, else all (`placements` in search answers). */
export function placementsOf(card: Rec): Rec[] {
  for (const field of ["card_pivots_filtered", "card_pivots", "placements"]) {
    const list = card[field];
    const entries = Array.isArray(list) ? list.filter(isRec) : [];
    if (entries.length > 0) return entries;
  }
  return [];
}

export interface ColumnInfo {
  id: number;
  name: string;
  environmentId: number | null;
}

/** The column records of a column-list answer (`{pipelines}`, `{data}` or a bare list). */
export function columnRecords(answer: unknown): Rec[] {
  let list: unknown = answer;
  if (isRec(answer)) list = answer.pipelines ?? answer.data;
  return Array.isArray(list) ? list.filter(isRec) : [];
}

/** The columns of a column-list answer, each with its environment when the answer or the key tells it. */
export function columnsOfAnswer(answer: unknown, environmentId: number | null = null): ColumnInfo[] {
  return columnRecords(answer).flatMap((entry) => {
    const columnId = positiveId(entry.id);
    if (columnId === null) return [];
    return [
      {
        id: columnId,
        name: textOf(entry.name),
        environmentId: positiveId(entry.environment_id) ?? environmentId,
      },
    ];
  });
}

/** The environment id a task's own fields point at: its first placement, home environment or column. */
export function taskEnvironmentId(card: Rec): number | null {
  for (const placement of placementsOf(card)) {
    const found =
      positiveId(placement.environment_id) ??
      (isRec(placement.environment) ? positiveId(placement.environment.id) : null);
    if (found !== null) return found;
  }
  return (
    positiveId(card.default_environment) ??
    positiveId(card.environment_id) ??
    (isRec(card.environment) ? positiveId(card.environment.id) : null) ??
    (isRec(card.column) ? positiveId(card.column.environment_id) : null)
  );
}

/** The column id of a task: its first placement's, else its home column. */
export function taskColumnId(card: Rec): number | null {
  for (const placement of placementsOf(card)) {
    const found =
      positiveId(placement.pipeline_id) ?? (isRec(placement.column) ? positiveId(placement.column.id) : null);
    if (found !== null) return found;
  }
  return positiveId(card.pipeline_id) ?? (isRec(card.column) ? positiveId(card.column.id) : null);
}

export interface TaskPlace {
  private: boolean;
  folder: string | null;
  environment: PaletteEnvironment | null;
  column: string | null;
  parents: string[];
}

/** Where a task row says the task lives: "my tasks" for a private one, else folder, environment, column; then its parents. */
export function taskPlace(
  card: Rec,
  lookups: {
    environmentById: (environmentId: number) => PaletteEnvironment | null;
    folderName: (folderId: number) => string | null;
    columnName: (columnId: number) => string | null;
  },
): TaskPlace {
  const parents = parentChain(card)
    .map((parent) => textOf(parent.title).trim())
    .filter(Boolean)
    .reverse();
  if (isPrivateTask(card)) return { private: true, folder: null, environment: null, column: null, parents };
  const environmentId = taskEnvironmentId(card);
  let environment = environmentId === null ? null : lookups.environmentById(environmentId);
  if (!environment) {
    const placement = placementsOf(card).find((entry) => isRec(entry.environment));
    environment = placement ? paletteEnvironment(placement.environment) : null;
  }
  const columnId = taskColumnId(card);
  const placementColumn = placementsOf(card).find(
    (entry) => isRec(entry.column) && positiveId(entry.column.id) === columnId,
  )?.column;
  const column =
    (columnId === null ? null : lookups.columnName(columnId)) ??
    (isRec(placementColumn) && typeof placementColumn.name === "string" ? placementColumn.name : null);
  const folder = environment?.folderId ? lookups.folderName(environment.folderId) : null;
  return { private: false, folder, environment, column, parents };
}
