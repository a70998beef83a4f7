/**
 * The order and counts of the environments page. Root folders follow their `position` in the
 * user's sidebar style, root environments their `ambiente_<id>` number, a folder's
 * environments its `sort` map; sub-folders keep the server's order. Anything without a
 * position sorts last (99999), keeping the server's order among equals.
 */
import {
  environmentStyleKey,
  flattenFolders,
  folderStyleKey,
  readFolderStyle,
  type FolderNode,
  type FolderTree,
  type SidebarStyle,
  type TreeEnvironment,
} from "../tree/folders";

export const UNPLACED = 99999;

export interface PageFolder {
  folder: FolderNode;
  depth: number;
  environments: TreeEnvironment[];
  children: PageFolder[];
}

export interface PageOrder {
  folders: PageFolder[];
  environments: TreeEnvironment[];
  folderCount: number;
  environmentCount: number;
}

const finite = (value: unknown): number | null => {
  const n = typeof value === "string" && value.trim() !== "" ? Number(value) : value;
  return typeof n === "number" && Number.isFinite(n) ? n : null;
};

/** A root folder's place: the `position` of an object entry; a missing entry or a bare number sorts last. */
export function rootFolderPosition(style: SidebarStyle, folderId: number): number {
  const entry = style[folderStyleKey(folderId)];
  if (entry === null || typeof entry !== "object" || Array.isArray(entry)) return UNPLACED;
  return finite((entry as Record<string, unknown>).position) ?? UNPLACED;
}

const byPlace = <T>(list: T[], place: (item: T) => number): T[] =>
  list
    .map((item, index) => ({ item, index, at: place(item) }))
    .sort((a, b) => a.at - b.at || a.index - b.index)
    .map((entry) => entry.item);

function pageFolder(folder: FolderNode, style: SidebarStyle, depth: number): PageFolder {
  const sort = readFolderStyle(style[folderStyleKey(folder.id)])?.sort ?? {};
  return {
    folder,
    depth,
    environments: byPlace(folder.environments, (e) => sort[environmentStyleKey(e.id)] ?? UNPLACED),
    children: folder.children.map((child) => pageFolder(child, style, depth + 1)),
  };
}

export function orderPage(tree: FolderTree): PageOrder {
  const style = tree.sidebar_style;
  const flat = flattenFolders(tree.folders);
  return {
    folders: byPlace(tree.folders, (f) => rootFolderPosition(style, f.id)).map((f) =>
      pageFolder(f, style, 0),
    ),
    environments: byPlace(tree.environments, (e) => finite(style[environmentStyleKey(e.id)]) ?? UNPLACED),
    folderCount: flat.length,
    environmentCount:
      tree.environments.length + flat.reduce((sum, entry) => sum + entry.folder.environments.length, 0),
  };
}

/** Every folder id of the tree, sub-folders included ("expand all"). */
export const allFolderIds = (tree: FolderTree | undefined) =>
  tree ? flattenFolders(tree.folders).map((entry) => entry.folder.id) : [];
