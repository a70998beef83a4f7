import { readJson, storageKeyFor, writeJson } from "@/core/shared/storage";

/** Per user and enterprise memory of the last main route and of view and folder states. */
export interface LayoutMemory {
  version: 1;
  updatedAt: string;
  lastMainRoute?: string;
  lastEnvironmentViewByEnvUuid: Record<string, "k" | "list">;
  openFoldersById: Record<string, boolean>;
}

export type LayoutMemoryPatch = Partial<
  Pick<LayoutMemory, "lastMainRoute" | "lastEnvironmentViewByEnvUuid" | "openFoldersById">
>;

const SEGMENT = "([^/]+)";
const KEPT = [
  new RegExp(`^/c/${SEGMENT}$`),
  new RegExp(`^/c/${SEGMENT}/(inbox|notification|notes|calendar|graphics)$`),
  new RegExp(`^/c/${SEGMENT}/f/${SEGMENT}$`),
  new RegExp(`^/c/${SEGMENT}/e/${SEGMENT}/(k|list)$`),
];
const TASK = new RegExp(`^(/c/${SEGMENT}/e/${SEGMENT})/t/${SEGMENT}/(k|card)$`);

/**
 * The form of a path kept as `lastMainRoute`: without query, fragment and trailing
 * slashes; a task inside an environment is remembered as that environment's board.
 * Null for paths that are not remembered.
 */
export function normaliseMainRoute(path: string): string | null {
  const bare = (path.split(/[?#]/, 1)[0] ?? "").replace(/\/+$/, "");
  if (KEPT.some((pattern) => pattern.test(bare))) return bare;
  const task = TASK.exec(bare);
  return task ? `${task[1]}/k` : null;
}

/** The environment uuid and view of a remembered environment route. */
export function environmentViewOf(route: string): { env: string; view: "k" | "list" } | null {
  const match = /^\/c\/[^/]+\/e\/([^/]+)\/(k|list)$/.exec(route);
  return match?.[1] ? { env: match[1], view: match[2] as "k" | "list" } : null;
}

const isObject = (value: unknown): value is Record<string, unknown> =>
  typeof value === "object" && value !== null && !Array.isArray(value);

function keepEntries<V>(value: unknown, keep: (entry: unknown) => entry is V): Record<string, V> {
  const result: Record<string, V> = {};
  if (!isObject(value)) return result;
  for (const [key, entry] of Object.entries(value)) if (keep(entry)) result[key] = entry;
  return result;
}

const isView = (value: unknown): value is "k" | "list" => value === "k" || value === "list";
const isBoolean = (value: unknown): value is boolean => typeof value === "boolean";

/** Reads a stored record: anything but an object gives a fresh record; bad map entries are dropped. */
export function readLayoutMemory(value: unknown, now = new Date()): LayoutMemory {
  const record = isObject(value) ? value : {};
  const memory: LayoutMemory = {
    version: 1,
    updatedAt: typeof record.updatedAt === "string" ? record.updatedAt : now.toISOString(),
    lastEnvironmentViewByEnvUuid: keepEntries(record.lastEnvironmentViewByEnvUuid, isView),
    openFoldersById: keepEntries(record.openFoldersById, isBoolean),
  };
  if (typeof record.lastMainRoute === "string") {
    const route = normaliseMainRoute(record.lastMainRoute);
    if (route) memory.lastMainRoute = route;
  }
  return memory;
}

/** Merges a change into the stored record (maps merge entry by entry) and stamps it. */
export function mergeLayoutMemory(
  stored: LayoutMemory,
  patch: LayoutMemoryPatch,
  now = new Date(),
): LayoutMemory {
  return {
    ...stored,
    ...(patch.lastMainRoute !== undefined ? { lastMainRoute: patch.lastMainRoute } : {}),
    lastEnvironmentViewByEnvUuid: {
      ...stored.lastEnvironmentViewByEnvUuid,
      ...keepEntries(patch.lastEnvironmentViewByEnvUuid, isView),
    },
    openFoldersById: { ...stored.openFoldersById, ...keepEntries(patch.openFoldersById, isBoolean) },
    version: 1,
    updatedAt: now.toISOString(),
  };
}

/**
 * The change a visit to `path` makes to the memory, or null when there is nothing to
 * write: the path is not remembered, or it is the stored route and view already.
 */
export function visitPatch(memory: LayoutMemory, path: string): LayoutMemoryPatch | null {
  const route = normaliseMainRoute(path);
  if (!route) return null;
  const view = environmentViewOf(route);
  const viewChanged = view !== null && memory.lastEnvironmentViewByEnvUuid[view.env] !== view.view;
  if (route === memory.lastMainRoute && !viewChanged) return null;
  return {
    lastMainRoute: route,
    ...(view ? { lastEnvironmentViewByEnvUuid: { [view.env]: view.view } } : {}),
  };
}

export function loadLayoutMemory(userId: string | number, enterpriseId: string | number): LayoutMemory {
  return readLayoutMemory(readJson("local", storageKeyFor.layoutNav(userId, enterpriseId)));
}

/** Writes a change merged into what is stored now (another window may have written since). */
export function saveLayoutMemory(
  userId: string | number,
  enterpriseId: string | number,
  patch: LayoutMemoryPatch,
): LayoutMemory {
  const next = mergeLayoutMemory(loadLayoutMemory(userId, enterpriseId), patch);
  writeJson("local", storageKeyFor.layoutNav(userId, enterpriseId), next);
  return next;
}
