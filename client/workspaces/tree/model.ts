/**
 * The sidebar tree's rules as pure functions: ordering by the user's sidebar style, the
 * open state of folders, the favourites, the outcome of a drop and the view an
 * environment opens on.
 */
import { arrayMove } from "@dnd-kit/sortable";
import { decodeRouteValue } from "@/core/shared/paths";
import { environmentViewOf, type LayoutMemory } from "@/core/frame/layout/layoutMemory";
import {
  ROOT_DROPZONE,
  environmentStyleKey,
  folderStyleKey,
  readEnvironmentPosition,
  readFolderStyle,
  type FolderNode,
  type FolderStyle,
  type FolderTree,
  type MoveItemBody,
  type SidebarStyle,
  type TreeEnvironment,
} from "./folders";

/** The position of anything the style does not place: after everything else. */
export const MISSING_POSITION = 99999;

/** Sorts by a position (missing: last); equal positions keep their input order. */
function byPosition<T>(list: T[], position: (item: T) => number | undefined): T[] {
  return list
    .map((item, index) => ({ item, index, at: position(item) ?? MISSING_POSITION }))
    .sort((a, b) => a.at - b.at || a.index - b.index)
    .map((entry) => entry.item);
}

/** A folder as drawn: its environments and sub-folders in the user's order. */
export interface SortedFolder {
  folder: FolderNode;
  environments: TreeEnvironment[];
  children: SortedFolder[];
}

export interface SortedTree {
  folders: SortedFolder[];
  environments: TreeEnvironment[];
}

function sortFolder(folder: FolderNode, style: SidebarStyle): SortedFolder {
  const sort = readFolderStyle(style[folderStyleKey(folder.id)])?.sort ?? {};
  return {
    folder,
    environments: byPosition(folder.environments, (e) => sort[environmentStyleKey(e.id)]),
    children: byPosition(folder.children, (f) => sort[folderStyleKey(f.id)]).map((child) =>
      sortFolder(child, style),
    ),
  };
}

/**
 * The tree in the user's order: root folders by their style `position`, root environments
 * by `ambiente_<id>`, a folder's environments and sub-folders by its `sort`.
 */
export function sortTree(tree: FolderTree): SortedTree {
  const style = tree.sidebar_style;
  return {
    folders: byPosition(tree.folders, (f) => readFolderStyle(style[folderStyleKey(f.id)])?.position).map(
      (folder) => sortFolder(folder, style),
    ),
    environments: byPosition(tree.environments, (e) => readEnvironmentPosition(style, e.id)),
  };
}

/** Environments of the sorted tree in drawing order: each folder's own, its sub-folders', then the root's. */
export function orderedEnvironments(sorted: SortedTree): TreeEnvironment[] {
  const result: TreeEnvironment[] = [];
  const walk = (folder: SortedFolder) => {
    result.push(...folder.environments);
    folder.children.forEach(walk);
  };
  sorted.folders.forEach(walk);
  result.push(...sorted.environments);
  return result;
}

/** The favourite environments in tree order. */
export function favouritesInOrder(sorted: SortedTree, favourites: Set<string>): TreeEnvironment[] {
  return orderedEnvironments(sorted).filter((environment) => favourites.has(String(environment.id)));
}

export const favouriteSet = (tree: FolderTree | undefined) =>
  new Set((tree?.favorite_environments ?? []).map((environment) => String(environment.id)));

/** The folder id and environment uuid the path names, if any. */
export function pathPlace(path: string): { folderId: string | null; environmentUuid: string | null } {
  const folder = /^\/c\/[^/]+\/f\/([^/?#]+)/.exec(path)?.[1];
  const environment = /^\/c\/[^/]+\/e\/([^/?#]+)(?:[/?#]|$)/.exec(path)?.[1];
  const decode = (text: string | undefined) => (text === undefined ? null : decodeRouteValue(text));
  return { folderId: decode(folder), environmentUuid: decode(environment) };
}

/** True when the path shows this folder, one of its sub-folders or one of their environments. */
export function pathIsInside(folder: FolderNode, path: string): boolean {
  const place = pathPlace(path);
  if (place.folderId === null && place.environmentUuid === null) return false;
  const contains = (node: FolderNode): boolean =>
    String(node.id) === place.folderId ||
    node.environments.some((environment) => environment.uuid === place.environmentUuid) ||
    node.children.some(contains);
  return contains(folder);
}

/**
 * A folder's open state, in order: the style's `is_open` (a bare-number entry counts as
 * open), the layout memory's `openFoldersById`, then open when the path is inside it.
 */
export function isFolderOpen(
  folder: FolderNode,
  style: SidebarStyle,
  openFoldersById: Record<string, boolean>,
  path: string,
): boolean {
  const entry = readFolderStyle(style[folderStyleKey(folder.id)]);
  if (typeof entry?.is_open === "boolean") return entry.is_open;
  const remembered = openFoldersById[String(folder.id)];
  if (typeof remembered === "boolean") return remembered;
  return pathIsInside(folder, path);
}

/** The style with one folder's `is_open` set (a missing or bare-number entry becomes an object). */
export function withFolderOpen(style: SidebarStyle, folderId: number, open: boolean): SidebarStyle {
  const key = folderStyleKey(folderId);
  const entry = readFolderStyle(style[key]) ?? { sort: {} };
  return { ...style, [key]: { ...entry, is_open: open } };
}

/** The view an environment opens on: remembered for it, else the last main route's view, else "k". */
export function targetView(
  memory: Pick<LayoutMemory, "lastEnvironmentViewByEnvUuid" | "lastMainRoute">,
  uuid: string,
) {
  const remembered = memory.lastEnvironmentViewByEnvUuid[uuid];
  if (remembered) return remembered;
  const last = memory.lastMainRoute ? environmentViewOf(memory.lastMainRoute) : null;
  return last?.view ?? "k";
}

// ---- drag and drop ------------------------------------------------------------------

export type DragId = { kind: "folder"; id: number } | { kind: "environment"; id: number } | { kind: "root" };

export function parseDragId(value: unknown): DragId | null {
  const text = String(value);
  if (text === ROOT_DROPZONE) return { kind: "root" };
  const match = /^(folder|ambiente)_(\d+)$/.exec(text);
  if (!match) return null;
  return { kind: match[1] === "folder" ? "folder" : "environment", id: Number(match[2]) };
}

/** Where in the target row the pointer is: the middle half of a folder nests. */
export type DropZone = "before" | "nest" | "after";

/** The zone for a pointer at `y` over a row from `top` with `height`; only folder rows nest. */
export function dropZone(y: number, top: number, height: number, folderRow: boolean): DropZone {
  const ratio = height > 0 ? (y - top) / height : 0.5;
  if (folderRow && ratio >= 0.25 && ratio <= 0.75) return "nest";
  return ratio < 0.5 ? "before" : "after";
}

export type DragOutcome =
  | { kind: "none" }
  /** Order only: write into the cache and save. */
  | { kind: "style"; style: SidebarStyle }
  /** An environment changes folder (null: the root). */
  | { kind: "move-item"; body: MoveItemBody }
  /** A folder changes parent (null: the root), then the style places it. */
  | { kind: "move-folder"; folderId: number; targetId: number | null; style: SidebarStyle };

const NONE: DragOutcome = { kind: "none" };

/** Where each folder and environment sits in the sorted tree. */
interface Placement {
  folderParent: Map<number, number | null>;
  environmentFolder: Map<number, number | null>;
  /** Sub-folders by parent (root: null), environments by folder (root: null), in order. */
  foldersIn: Map<number | null, number[]>;
  environmentsIn: Map<number | null, number[]>;
  descendants: Map<number, Set<number>>;
}

function placementOf(sorted: SortedTree): Placement {
  const placement: Placement = {
    folderParent: new Map(),
    environmentFolder: new Map(),
    foldersIn: new Map([[null, sorted.folders.map((f) => f.folder.id)]]),
    environmentsIn: new Map([[null, sorted.environments.map((e) => e.id)]]),
    descendants: new Map(),
  };
  for (const environment of sorted.environments) placement.environmentFolder.set(environment.id, null);
  const walk = (node: SortedFolder, parent: number | null): number[] => {
    const id = node.folder.id;
    placement.folderParent.set(id, parent);
    placement.foldersIn.set(
      id,
      node.children.map((c) => c.folder.id),
    );
    placement.environmentsIn.set(
      id,
      node.environments.map((e) => e.id),
    );
    for (const environment of node.environments) placement.environmentFolder.set(environment.id, id);
    const below = new Set<number>();
    for (const child of node.children) for (const d of [child.folder.id, ...walk(child, id)]) below.add(d);
    placement.descendants.set(id, below);
    return [...below];
  };
  for (const folder of sorted.folders) walk(folder, null);
  return placement;
}

const folderEntry = (style: SidebarStyle, folderId: number): FolderStyle =>
  readFolderStyle(style[folderStyleKey(folderId)]) ?? { sort: {} };

/** Rule 1: root folders renumbered in the given order, keeping `is_open` and `sort`. */
function withRootFolderOrder(style: SidebarStyle, order: number[]): SidebarStyle {
  const next = { ...style };
  order.forEach((folderId, index) => {
    next[folderStyleKey(folderId)] = { ...folderEntry(style, folderId), position: index };
  });
  return next;
}

/** Sub-folders of a folder renumbered in its `sort` in the given order. */
function withSubFolderOrder(style: SidebarStyle, parentId: number, order: number[]): SidebarStyle {
  const parent = folderEntry(style, parentId);
  const sort = { ...parent.sort };
  order.forEach((folderId, index) => (sort[folderStyleKey(folderId)] = index));
  return { ...style, [folderStyleKey(parentId)]: { ...parent, sort } };
}

/**
 * The style after folder `folderId` is taken out of wherever it was listed and put at
 * `index` of the folders of `parentId` (null: the root). The folder's own entry keeps its
 * `is_open` and `sort`; every remaining bare-number entry becomes an object.
 */
export function placeFolder(
  style: SidebarStyle,
  placement: Pick<Placement, "foldersIn">,
  folderId: number,
  parentId: number | null,
  index: number,
): SidebarStyle {
  const key = folderStyleKey(folderId);
  let next: SidebarStyle = {};
  for (const [entryKey, value] of Object.entries(style)) {
    if (!entryKey.startsWith("folder_")) {
      next[entryKey] = value;
      continue;
    }
    const entry = readFolderStyle(value);
    if (!entry) {
      next[entryKey] = value;
      continue;
    }
    const sort = Object.fromEntries(Object.entries(entry.sort).filter(([sortKey]) => sortKey !== key));
    next[entryKey] = { ...entry, sort };
  }
  const own = folderEntry(next, folderId);
  delete own.position;
  next[key] = own;
  const siblings = (placement.foldersIn.get(parentId) ?? []).filter((id) => id !== folderId);
  const order = [...siblings];
  order.splice(Math.max(0, Math.min(index, siblings.length)), 0, folderId);
  next = parentId === null ? withRootFolderOrder(next, order) : withSubFolderOrder(next, parentId, order);
  if (parentId !== null) {
    // the parent must show what was dropped into it: created open when it had no entry
    const parentKey = folderStyleKey(parentId);
    const parent = readFolderStyle(next[parentKey]) ?? { sort: {} };
    if (style[parentKey] === undefined) parent.is_open = true;
    next[parentKey] = parent;
  }
  return next;
}

export interface DragInput {
  active: unknown;
  over: unknown;
  /** The pointer's zone in the target row. */
  zone: DropZone;
  sorted: SortedTree;
  style: SidebarStyle;
}

/**
 * What a drop does:
 * 1. root folder before or after a root folder: root folders renumbered;
 * 2. root environment onto a root environment: root environments renumbered;
 * 3. environment onto an environment of the same folder: that folder's `sort` renumbered;
 * 5. environment onto a folder, into another folder or to the root: the move call with
 *    the target's index in the destination without the dragged item (the end without one);
 * 6. folder onto an environment: nothing;
 * 7. folder onto a folder row: nests in the middle half, else goes before or after it in
 *    the list that holds it; the root drop zone appends it at the root. A change of parent
 *    is a real move; a folder never goes into itself or one of its descendants.
 */
export function dragOutcome({ active, over, zone, sorted, style }: DragInput): DragOutcome {
  const from = parseDragId(active);
  const to = parseDragId(over);
  if (!from || !to || from.kind === "root") return NONE;
  if (to.kind !== "root" && from.kind === to.kind && from.id === to.id) return NONE;
  const placement = placementOf(sorted);

  if (from.kind === "environment") {
    if (!placement.environmentFolder.has(from.id)) return NONE;
    const source = placement.environmentFolder.get(from.id) ?? null;
    let destination: number | null;
    let target: number | null = null;
    if (to.kind === "root") destination = null;
    else if (to.kind === "folder") {
      if (!placement.folderParent.has(to.id)) return NONE;
      destination = to.id;
    } else {
      if (!placement.environmentFolder.has(to.id)) return NONE;
      destination = placement.environmentFolder.get(to.id) ?? null;
      target = to.id;
    }
    const list = placement.environmentsIn.get(destination) ?? [];
    if (destination === source) {
      if (target === null) return NONE;
      // rules 2 and 3: a reorder inside the same list
      const order = arrayMove(list, list.indexOf(from.id), list.indexOf(target));
      if (destination === null) {
        const next = { ...style };
        order.forEach((environmentId, index) => (next[environmentStyleKey(environmentId)] = index));
        return { kind: "style", style: next };
      }
      const entry = folderEntry(style, destination);
      const sort = { ...entry.sort };
      order.forEach((environmentId, index) => (sort[environmentStyleKey(environmentId)] = index));
      return { kind: "style", style: { ...style, [folderStyleKey(destination)]: { ...entry, sort } } };
    }
    const without = list.filter((environmentId) => environmentId !== from.id);
    const at = target === null ? -1 : without.indexOf(target);
    return {
      kind: "move-item",
      body: {
        item_type: "environment",
        item_id: from.id,
        target_folder_id: destination,
        position: at < 0 ? without.length : at,
      },
    };
  }

  // a folder
  if (!placement.folderParent.has(from.id)) return NONE;
  if (to.kind === "environment") return NONE;
  const currentParent = placement.folderParent.get(from.id) ?? null;
  const forbidden = new Set([from.id, ...(placement.descendants.get(from.id) ?? [])]);
  let parent: number | null;
  let index: number;
  if (to.kind === "root") {
    parent = null;
    index = Number.MAX_SAFE_INTEGER;
  } else {
    if (!placement.folderParent.has(to.id) || forbidden.has(to.id)) return NONE;
    if (zone === "nest") {
      parent = to.id;
      index = 0;
    } else {
      parent = placement.folderParent.get(to.id) ?? null;
      const siblings = (placement.foldersIn.get(parent) ?? []).filter((id) => id !== from.id);
      index = siblings.indexOf(to.id) + (zone === "after" ? 1 : 0);
    }
  }
  if (parent !== null && forbidden.has(parent)) return NONE;
  const next = placeFolder(style, placement, from.id, parent, index);
  if (parent === currentParent) return { kind: "style", style: next };
  return { kind: "move-folder", folderId: from.id, targetId: parent, style: next };
}
