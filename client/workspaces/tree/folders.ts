/**
 * The folder tree of an enterprise as the current user sees it: folders that nest, the
 * environments outside any folder, the favourites and the user's sidebar style (order and
 * open state). Shared by the sidebar tree, the folder page, the environments page, the
 * registration dialog and the search palette.
 */
import { useQuery, type QueryClient, type QueryKey } from "@tanstack/react-query";
import { withServiceErrors } from "@/core/api/errors";
import { mainApi } from "@/core/api/instances";
import { useAuth } from "@/core/auth/AuthProvider";
import { useEnterpriseContext } from "@/core/context/EnterpriseProvider";
import { apiPath, id } from "../api/path";

type Rec = Record<string, unknown>;
const isRec = (value: unknown): value is Rec =>
  value !== null && typeof value === "object" && !Array.isArray(value);

/** An environment as the tree lists it. */
export interface TreeEnvironment {
  id: number;
  uuid: string;
  name: string;
  color: string | null;
  photo: string | null;
  folder_id: number | null;
  can_manage?: boolean;
  [field: string]: unknown;
}

export interface FolderNode {
  id: number;
  name: string;
  emoji: string | null;
  color: string | null;
  parent_id: number | null;
  environments: TreeEnvironment[];
  children: FolderNode[];
  [field: string]: unknown;
}

/** A folder's entry in the sidebar style: its root position, open state and inner order. */
export interface FolderStyle {
  position?: number;
  is_open?: boolean;
  /** `ambiente_<id>` and `folder_<id>` of the folder's contents to their position. */
  sort: Record<string, number>;
}

/**
 * The per-user sidebar style: `folder_<id>` to a FolderStyle (or, in older records, a bare
 * number) and `ambiente_<id>` to a root environment's position. Kept as the server sent it,
 * so that a save writes back every entry, including ones this client does not use.
 */
export type SidebarStyle = Record<string, unknown>;

export interface FolderTree {
  folders: FolderNode[];
  environments: TreeEnvironment[];
  favorite_environments: TreeEnvironment[];
  sidebar_style: SidebarStyle;
}

export const folderStyleKey = (folderId: number | string) => `folder_${folderId}`;
export const environmentStyleKey = (environmentId: number | string) => `ambiente_${environmentId}`;
export const ROOT_DROPZONE = "root-folders-dropzone";

/** The tree's query key: ["folders", enterprise id, user id], ids as text. */
export const foldersKey = (enterpriseId: number | string, userId: number | string): QueryKey => [
  "folders",
  String(enterpriseId),
  String(userId),
];

/** Every folder tree of the enterprise (one per user id), for invalidation. */
export const foldersPrefix = (enterpriseId?: number | string): QueryKey =>
  enterpriseId === undefined ? ["folders"] : ["folders", String(enterpriseId)];

export const folderByIdKey = (
  enterpriseId: number | string,
  userId: number | string,
  folderId: number | string,
): QueryKey => ["folder-by-id", String(enterpriseId), String(userId), String(folderId)];

const toId = (value: unknown): number | null => {
  const n = typeof value === "string" && value.trim() !== "" ? Number(value) : value;
  return typeof n === "number" && Number.isInteger(n) && n > 0 ? n : null;
};
const textOr = (value: unknown, fallback: string | null): string | null =>
  typeof value === "string" ? value : typeof value === "number" ? String(value) : fallback;
const finite = (value: unknown): number | undefined => {
  const n = typeof value === "string" && value.trim() !== "" ? Number(value) : value;
  return typeof n === "number" && Number.isFinite(n) ? n : undefined;
};

/**
 * An environment entry (`{environment}` or the environment itself), or null without an id
 * or (unless `idOnly`, as for favourites, which need only their id) without a uuid.
 */
export function normaliseTreeEnvironment(
  value: unknown,
  folderId: number | null = null,
  idOnly = false,
): TreeEnvironment | null {
  const record = isRec(value) && isRec(value.environment) ? value.environment : value;
  if (!isRec(record)) return null;
  const envId = toId(record.id);
  const uuid = typeof record.uuid === "string" ? record.uuid.trim() : "";
  if (envId === null || (uuid === "" && !idOnly)) return null;
  const environment: TreeEnvironment = {
    ...record,
    id: envId,
    uuid,
    name: textOr(record.name, "") ?? "",
    color: textOr(record.color, null) || null,
    photo: textOr(record.photo, null) || null,
    folder_id: toId(record.folder_id) ?? folderId,
  };
  if (typeof record.can_manage === "boolean") environment.can_manage = record.can_manage;
  return environment;
}

function environmentList(value: unknown, folderId: number | null, idOnly = false): TreeEnvironment[] {
  if (!Array.isArray(value)) return [];
  const seen = new Set<number>();
  const list: TreeEnvironment[] = [];
  for (const entry of value) {
    const environment = normaliseTreeEnvironment(entry, folderId, idOnly);
    if (environment && !seen.has(environment.id)) {
      seen.add(environment.id);
      list.push(environment);
    }
  }
  return list;
}

/**
 * A folder entry (`{folder}` or the folder itself) with its environments and sub-folders,
 * or null without an id. `depth` bounds malformed, self-referencing answers.
 */
export function normaliseFolder(
  value: unknown,
  parentId: number | null = null,
  depth = 0,
): FolderNode | null {
  const record = isRec(value) && isRec(value.folder) ? value.folder : value;
  if (!isRec(record) || depth > 32) return null;
  const folderId = toId(record.id);
  if (folderId === null) return null;
  const children = Array.isArray(record.children)
    ? record.children
        .map((child) => normaliseFolder(child, folderId, depth + 1))
        .filter((child): child is FolderNode => child !== null)
    : [];
  return {
    ...record,
    id: folderId,
    name: textOr(record.name, "") ?? "",
    emoji: textOr(record.emoji, null) || null,
    color: textOr(record.color, null) || null,
    parent_id: toId(record.parent_id) ?? parentId,
    environments: environmentList(record.environments, folderId),
    children,
  };
}

/** The stored style map: an object (or its JSON text); anything else is an empty map. */
export function normaliseStyle(value: unknown): SidebarStyle {
  let parsed = value;
  if (typeof value === "string") {
    try {
      parsed = JSON.parse(value) as unknown;
    } catch {
      parsed = null;
    }
  }
  return isRec(parsed) ? { ...parsed } : {};
}

/** The answer of `GET /folder` (or its `data`) as a FolderTree. */
export function normaliseFolderTree(answer: unknown): FolderTree {
  const body = isRec(answer) && !("folders" in answer) && isRec(answer.data) ? answer.data : answer;
  const record = isRec(body) ? body : {};
  return {
    folders: Array.isArray(record.folders)
      ? record.folders.map((entry) => normaliseFolder(entry)).filter((f): f is FolderNode => f !== null)
      : [],
    environments: environmentList(record.environments, null),
    favorite_environments: environmentList(record.favorite_environments, null, true),
    sidebar_style: normaliseStyle(record.sidebar_style),
  };
}

/**
 * A folder's style entry: an object keeps its fields (a missing `is_open` stays unknown);
 * a bare number n reads as `{position: n, is_open: true, sort: {}}`; anything else is absent.
 */
export function readFolderStyle(value: unknown): FolderStyle | null {
  if (typeof value === "number" && Number.isFinite(value))
    return { position: value, is_open: true, sort: {} };
  if (!isRec(value)) return null;
  const sort: Record<string, number> = {};
  if (isRec(value.sort))
    for (const [key, position] of Object.entries(value.sort)) {
      const n = finite(position);
      if (n !== undefined) sort[key] = n;
    }
  const entry: FolderStyle = { sort };
  const position = finite(value.position);
  if (position !== undefined) entry.position = position;
  if (typeof value.is_open === "boolean") entry.is_open = value.is_open;
  return entry;
}

/** A root environment's position in the style, when it is a number. */
export const readEnvironmentPosition = (style: SidebarStyle, environmentId: number | string) =>
  finite(style[environmentStyleKey(environmentId)]);

/** Folders depth first, each with its depth, its parent chain and its path "A / B". */
export interface FlatFolder {
  folder: FolderNode;
  depth: number;
  path: string;
  ancestors: number[];
}

export function flattenFolders(folders: FolderNode[]): FlatFolder[] {
  const result: FlatFolder[] = [];
  const walk = (list: FolderNode[], depth: number, prefix: string, ancestors: number[]) => {
    for (const folder of list) {
      const path = prefix ? `${prefix} / ${folder.name}` : folder.name;
      result.push({ folder, depth, path, ancestors });
      walk(folder.children, depth + 1, path, [...ancestors, folder.id]);
    }
  };
  walk(folders, 0, "", []);
  return result;
}

/** Every environment of the tree with the folder holding it (null at the root): folders first, in server order. */
export function treeEnvironments(
  tree: FolderTree,
): { environment: TreeEnvironment; folder: FolderNode | null }[] {
  const result: { environment: TreeEnvironment; folder: FolderNode | null }[] = [];
  for (const { folder } of flattenFolders(tree.folders))
    for (const environment of folder.environments) result.push({ environment, folder });
  for (const environment of tree.environments) result.push({ environment, folder: null });
  return result;
}

export function findFolder(tree: FolderTree | undefined, folderId: number | string): FolderNode | null {
  if (!tree) return null;
  const wanted = toId(folderId);
  return flattenFolders(tree.folders).find((entry) => entry.folder.id === wanted)?.folder ?? null;
}

/** The `sidebar_style` of a save answer (at its top or inside `data`), or null. */
export function styleOfAnswer(answer: unknown): SidebarStyle | null {
  if (isRec(answer) && "sidebar_style" in answer) return normaliseStyle(answer.sidebar_style);
  if (isRec(answer) && isRec(answer.data) && "sidebar_style" in answer.data)
    return normaliseStyle(answer.data.sidebar_style);
  return null;
}

export interface MoveItemBody {
  item_type: "environment";
  item_id: number;
  target_folder_id: number | null;
  position: number;
}

const rawFolderApi = {
  tree: async (enterpriseId: number, userId: number) =>
    (await mainApi.get("/folder", { params: { enterprise_id: enterpriseId, user_id: userId } })).data,
  folder: async (folderId: number, enterpriseId: number, userId: number) =>
    (
      await mainApi.get(apiPath`/folder/${id(folderId)}`, {
        params: { enterprise_id: enterpriseId, user_id: userId },
      })
    ).data,
  create: async (body: { name: string; parent_id: number | null; enterprise_id: number; emoji: string }) =>
    (await mainApi.post("/folder", body)).data,
  /** `parent_id` is always null: an edit never moves a folder (moves use `moveFolder`). */
  update: async (folderId: number, body: { name: string; emoji: string | null; color: string | null }) =>
    (await mainApi.put(apiPath`/folder/${id(folderId)}`, { ...body, parent_id: null })).data,
  remove: async (folderId: number) => (await mainApi.delete(apiPath`/folder/${id(folderId)}`)).data,
  moveFolder: async (folderId: number, targetId: number | null) =>
    (
      await mainApi.get("/folder/move-folder-to-folder", {
        params: { folder_id: folderId, folder_to_id: targetId === null ? "null" : targetId },
      })
    ).data,
  moveItem: async (body: MoveItemBody) => (await mainApi.post("/folder/move-item", body)).data,
  saveStyle: async (style: SidebarStyle) =>
    (await mainApi.put("/folder/sidebar-style", { sidebar_style: style })).data,
};

/** The folder endpoints; failures are thrown as ServiceError. */
export const folderApi = withServiceErrors(rawFolderApi);

export async function fetchFolders(enterpriseId: number, userId: number): Promise<FolderTree> {
  return normaliseFolderTree(await folderApi.tree(enterpriseId, userId));
}

export const FOLDERS_STALE_MS = 5 * 60_000;

/** Query options of the tree, for `useQuery`, `fetchQuery` and `ensureQueryData`. */
export function foldersQuery(enterpriseId: number, userId: number) {
  return {
    queryKey: foldersKey(enterpriseId, userId),
    queryFn: () => fetchFolders(enterpriseId, userId),
    staleTime: FOLDERS_STALE_MS,
    refetchOnWindowFocus: false,
    refetchOnReconnect: false,
  };
}

/** The current enterprise's tree for the signed-in user; idle until both are known. */
export function useFolders() {
  const { enterprise } = useEnterpriseContext();
  const { user } = useAuth();
  const enterpriseId = enterprise?.id ?? 0;
  const userId = user?.id ?? 0;
  const query = useQuery({ ...foldersQuery(enterpriseId, userId), enabled: enterpriseId > 0 && userId > 0 });
  return { ...query, enterpriseId, userId, key: foldersKey(enterpriseId, userId) };
}

/** Writes a style into the cached tree (every cached copy of this enterprise and user). */
export function writeCachedStyle(client: QueryClient, key: QueryKey, style: SidebarStyle): void {
  client.setQueryData<FolderTree>(key, (tree) => (tree ? { ...tree, sidebar_style: style } : tree));
}

/**
 * Saves a style the caller has already written into the cache; the answer's style, when
 * it has one, replaces the cached one. Rejects with the ServiceError of a failed save.
 */
export async function saveSidebarStyle(
  client: QueryClient,
  key: QueryKey,
  style: SidebarStyle,
): Promise<void> {
  const answer = await folderApi.saveStyle(style);
  const saved = styleOfAnswer(answer);
  if (saved) writeCachedStyle(client, key, saved);
}

/** Invalidates every folder tree (all enterprises and users) and waits for the active ones. */
export const invalidateFolders = (client: QueryClient, enterpriseId?: number | string) =>
  client.invalidateQueries({ queryKey: foldersPrefix(enterpriseId) });
