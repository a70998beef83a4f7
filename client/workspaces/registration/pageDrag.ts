/**
 * What a drop does on the environments page. Only root folders, root environments and the
 * environments of root folders are dragged; every row and the root list accept drops.
 *
 * 1. Root folder onto root folder: root folders reordered, each entry's `position` its index.
 * 2. Root environment onto root environment: each `ambiente_<id>` its new index.
 * 3. Root folder onto root environment: nothing.
 * 4. Environments of the same folder: that folder's `sort` rewritten with the new indexes.
 * 5. Any other environment: moved (move-item) into the folder dropped on, else the folder
 *    holding the target, else the root, at the target's index without the dragged one (the
 *    end when the target is not in that list).
 * 6. Any other folder: taken out of wherever the style lists it and put at the end of the
 *    root (root drop zone), first in a folder (middle half of its row), or before or after
 *    the target (upper or lower half) in the list that holds it; the destination is
 *    renumbered and bare-number folder entries become objects. A change of parent is a
 *    real move of the folder; a folder never goes into itself or its own sub-folders.
 */
import { arrayMove } from "@dnd-kit/sortable";
import type { DragOutcome } from "../tree/model";
import { environmentStyleKey, folderStyleKey, type SidebarStyle } from "../tree/folders";
import type { PageFolder, PageOrder } from "./pageOrder";

export const ROOT_ENVIRONMENTS_DROPZONE = "root-environments-dropzone";

export type PageDragId =
  { kind: "folder"; id: number } | { kind: "environment"; id: number } | { kind: "root" };

export function parsePageDragId(value: unknown): PageDragId | null {
  const text = String(value);
  if (text === ROOT_ENVIRONMENTS_DROPZONE) return { kind: "root" };
  const match = /^(folder|ambiente)_(\d+)$/.exec(text);
  if (!match) return null;
  return { kind: match[1] === "folder" ? "folder" : "environment", id: Number(match[2]) };
}

/** Where the pointer is in the target row, from its top (0) to its bottom (1). */
export type RowRatio = number;

/** The pointer's place in a row of `top` and `height`; the middle when the row has no height. */
export const rowRatio = (y: number, top: number, height: number): RowRatio =>
  height > 0 ? (y - top) / height : 0.5;

const nests = (ratio: RowRatio) => ratio >= 0.25 && ratio <= 0.75;

interface PagePlacement {
  rootFolders: number[];
  rootEnvironments: number[];
  folderParent: Map<number, number | null>;
  environmentFolder: Map<number, number | null>;
  /** Each folder's environments (page order) and sub-folders (server order). */
  environmentsIn: Map<number, number[]>;
  childrenIn: Map<number, number[]>;
  descendants: Map<number, Set<number>>;
}

function placementOf(order: PageOrder): PagePlacement {
  const placement: PagePlacement = {
    rootFolders: order.folders.map((node) => node.folder.id),
    rootEnvironments: order.environments.map((environment) => environment.id),
    folderParent: new Map(),
    environmentFolder: new Map(order.environments.map((environment) => [environment.id, null])),
    environmentsIn: new Map(),
    childrenIn: new Map(),
    descendants: new Map(),
  };
  const walk = (node: PageFolder, parent: number | null): number[] => {
    const id = node.folder.id;
    placement.folderParent.set(id, parent);
    placement.environmentsIn.set(
      id,
      node.environments.map((environment) => environment.id),
    );
    placement.childrenIn.set(
      id,
      node.children.map((child) => child.folder.id),
    );
    for (const environment of node.environments) placement.environmentFolder.set(environment.id, id);
    const below: number[] = [];
    for (const child of node.children) below.push(child.folder.id, ...walk(child, id));
    placement.descendants.set(id, new Set(below));
    return below;
  };
  for (const node of order.folders) walk(node, null);
  return placement;
}

type Rec = Record<string, unknown>;
const isRec = (value: unknown): value is Rec =>
  value !== null && typeof value === "object" && !Array.isArray(value);

/** A folder entry as an object: a bare number n is `{position: n, sort: {}}`; a missing one `{sort: {}}`. */
function entryObject(value: unknown): Rec {
  if (isRec(value)) return { ...value, sort: isRec(value.sort) ? { ...value.sort } : {} };
  if (typeof value === "number" && Number.isFinite(value)) return { position: value, sort: {} };
  return { sort: {} };
}

const sortOf = (entry: Rec): Record<string, number> => entry.sort as Record<string, number>;

/** Root folders in the given order, each with its index as `position`, keeping the rest of its entry. */
function withRootOrder(style: SidebarStyle, order: number[]): SidebarStyle {
  const next = { ...style };
  order.forEach((folderId, index) => {
    next[folderStyleKey(folderId)] = { ...entryObject(style[folderStyleKey(folderId)]), position: index };
  });
  return next;
}

const NONE: DragOutcome = { kind: "none" };

export interface PageDropInput {
  active: unknown;
  over: unknown;
  /** The pointer's place in the target row (rowRatio); ignored for the root drop zone. */
  ratio: RowRatio;
  order: PageOrder;
  style: SidebarStyle;
}

export function pageDropOutcome({ active, over, ratio, order, style }: PageDropInput): DragOutcome {
  const from = parsePageDragId(active);
  const to = parsePageDragId(over);
  if (!from || !to || from.kind === "root") return NONE;
  if (to.kind !== "root" && to.kind === from.kind && to.id === from.id) return NONE;
  const at = placementOf(order);
  const known = (id: PageDragId) =>
    id.kind === "root" ||
    (id.kind === "folder" ? at.folderParent.has(id.id) : at.environmentFolder.has(id.id));
  if (!known(from) || !known(to)) return NONE;
  const isRootFolder = (id: PageDragId) => id.kind === "folder" && at.folderParent.get(id.id) === null;
  const isRootEnvironment = (id: PageDragId) =>
    id.kind === "environment" && at.environmentFolder.get(id.id) === null;

  // 1. root folders reordered
  if (isRootFolder(from) && isRootFolder(to)) {
    const list = at.rootFolders;
    return {
      kind: "style",
      style: withRootOrder(
        style,
        arrayMove(list, list.indexOf(from.id), list.indexOf((to as { id: number }).id)),
      ),
    };
  }
  // 2. root environments reordered
  if (isRootEnvironment(from) && isRootEnvironment(to)) {
    const list = at.rootEnvironments;
    const next = { ...style };
    arrayMove(list, list.indexOf(from.id), list.indexOf((to as { id: number }).id)).forEach(
      (environmentId, index) => (next[environmentStyleKey(environmentId)] = index),
    );
    return { kind: "style", style: next };
  }
  // 3. a root folder has no place among root environments
  if (isRootFolder(from) && isRootEnvironment(to)) return NONE;

  if (from.kind === "environment") {
    const source = at.environmentFolder.get(from.id) ?? null;
    // 4. environments of the same folder reordered
    if (to.kind === "environment" && source !== null && at.environmentFolder.get(to.id) === source) {
      const list = at.environmentsIn.get(source) ?? [];
      const key = folderStyleKey(source);
      const entry = entryObject(style[key]);
      const sort = sortOf(entry);
      arrayMove(list, list.indexOf(from.id), list.indexOf(to.id)).forEach(
        (environmentId, index) => (sort[environmentStyleKey(environmentId)] = index),
      );
      return { kind: "style", style: { ...style, [key]: entry } };
    }
    // 5. moved into another list
    const destination =
      to.kind === "root" ? null : to.kind === "folder" ? to.id : (at.environmentFolder.get(to.id) ?? null);
    const list = destination === null ? at.rootEnvironments : (at.environmentsIn.get(destination) ?? []);
    const without = list.filter((environmentId) => environmentId !== from.id);
    const index = to.kind === "environment" ? without.indexOf(to.id) : -1;
    return {
      kind: "move-item",
      body: {
        item_type: "environment",
        item_id: from.id,
        target_folder_id: destination,
        position: index < 0 ? without.length : index,
      },
    };
  }

  // 6. a folder placed by the style
  const forbidden = new Set([from.id, ...(at.descendants.get(from.id) ?? [])]);
  let parent: number | null;
  let targetKey: string | null = null;
  let after = false;
  if (to.kind === "root") parent = null;
  else if (to.kind === "folder" && nests(ratio)) parent = to.id;
  else {
    parent =
      to.kind === "folder" ? (at.folderParent.get(to.id) ?? null) : (at.environmentFolder.get(to.id) ?? null);
    // a folder is never placed among root environments
    if (to.kind === "environment" && parent === null) return NONE;
    targetKey = to.kind === "folder" ? folderStyleKey(to.id) : environmentStyleKey(to.id);
    after = ratio >= 0.5;
  }
  if ((to.kind === "folder" && forbidden.has(to.id)) || (parent !== null && forbidden.has(parent)))
    return NONE;

  const ownKey = folderStyleKey(from.id);
  const next: SidebarStyle = {};
  for (const [key, value] of Object.entries(style)) {
    if (key === ownKey) {
      // an object entry keeps its open state and order, without its root position
      if (isRec(value)) {
        const own = entryObject(value);
        delete own.position;
        next[key] = own;
      }
      continue;
    }
    if (key.startsWith("folder_") && isRec(value) && isRec(value.sort) && ownKey in value.sort) {
      const sort = Object.fromEntries(Object.entries(value.sort).filter(([sortKey]) => sortKey !== ownKey));
      next[key] = { ...value, sort };
    } else next[key] = value;
  }

  let placed: SidebarStyle;
  if (parent === null) {
    const list = at.rootFolders.filter((folderId) => folderId !== from.id);
    const index =
      targetKey === null ? list.length : list.indexOf((to as { id: number }).id) + (after ? 1 : 0);
    list.splice(index, 0, from.id);
    placed = withRootOrder(next, list);
  } else {
    const key = folderStyleKey(parent);
    const entry = entryObject(next[key]);
    const sort = sortOf(entry);
    // the folder's list: what its sort orders, then what it holds without a place there
    const listed = Object.entries(sort)
      .sort((a, b) => a[1] - b[1])
      .map(([sortKey]) => sortKey);
    for (const extra of [
      ...(at.environmentsIn.get(parent) ?? []).map((id) => environmentStyleKey(id)),
      ...(at.childrenIn.get(parent) ?? []).filter((id) => id !== from.id).map((id) => folderStyleKey(id)),
    ])
      if (!listed.includes(extra)) listed.push(extra);
    const index = targetKey === null ? 0 : listed.indexOf(targetKey) + (after ? 1 : 0);
    listed.splice(Math.max(0, index), 0, ownKey);
    const renumbered: Record<string, number> = {};
    listed.forEach((sortKey, position) => (renumbered[sortKey] = position));
    placed = { ...next, [key]: { ...entry, sort: renumbered } };
  }
  for (const [key, value] of Object.entries(placed))
    if (key.startsWith("folder_") && typeof value === "number") placed[key] = { position: value, sort: {} };

  const currentParent = at.folderParent.get(from.id) ?? null;
  if (parent === currentParent) return { kind: "style", style: placed };
  return { kind: "move-folder", folderId: from.id, targetId: parent, style: placed };
}
