/** The folder choices of the registration dialog: the tree flattened depth first, searched by path. */
import { flattenFolders, type FolderNode } from "../tree/folders";

const fold = (text: string) => text.normalize("NFD").replace(/\p{M}/gu, "").toLowerCase();

export interface FolderChoice {
  id: number;
  name: string;
  depth: number;
  emoji: string | null;
  color: string | null;
  path: string;
}

/** The folder tree depth first, each entry with its depth and its path "A / B". */
export function folderChoices(folders: FolderNode[]): FolderChoice[] {
  return flattenFolders(folders).map(({ folder, depth, path }) => ({
    id: folder.id,
    name: folder.name,
    depth,
    emoji: folder.emoji,
    color: folder.color,
    path,
  }));
}

/** Entries whose path holds the text, ignoring case and accents. */
export function filterChoices(choices: FolderChoice[], text: string): FolderChoice[] {
  const wanted = fold(text.trim());
  return wanted === "" ? choices : choices.filter((choice) => fold(choice.path).includes(wanted));
}
