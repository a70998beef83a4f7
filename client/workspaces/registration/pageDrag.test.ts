import { describe, expect, it } from "vitest";
import type { FolderNode, SidebarStyle, TreeEnvironment } from "../tree/folders";
import type { DragOutcome } from "../tree/model";
import { pageDropOutcome, ROOT_ENVIRONMENTS_DROPZONE, rowRatio } from "./pageDrag";
import { orderPage } from "./pageOrder";

const env = (id: number): TreeEnvironment => ({
  id,
  uuid: `u${id}`,
  name: `E${id}`,
  color: null,
  photo: null,
  folder_id: null,
});
const folder = (id: number, environments: number[], children: FolderNode[] = []): FolderNode => ({
  id,
  name: `F${id}`,
  emoji: null,
  color: null,
  parent_id: null,
  environments: environments.map(env),
  children,
});

// F1 (closed; environments 11, 12; sub-folder F3 holding 13), F2 (a bare-number entry,
// so it sorts after F1), and the root environments 101, 102.
const STYLE: SidebarStyle = {
  folder_1: { position: 0, is_open: false, sort: { ambiente_11: 0, ambiente_12: 1 } },
  folder_2: 1,
  ambiente_101: 0,
  ambiente_102: 1,
};
const ORDER = orderPage({
  folders: [folder(1, [11, 12], [folder(3, [13])]), folder(2, [])],
  environments: [env(101), env(102)],
  favorite_environments: [],
  sidebar_style: STYLE,
});

const style = (changes: SidebarStyle, removed: string[] = []): SidebarStyle =>
  Object.fromEntries(Object.entries({ ...STYLE, ...changes }).filter(([key]) => !removed.includes(key)));
const F1 = STYLE.folder_1 as Record<string, unknown>;
const F1_SORT = { ambiente_11: 0, ambiente_12: 1 };
const move = (item: number, target: number | null, position: number): DragOutcome => ({
  kind: "move-item",
  body: { item_type: "environment", item_id: item, target_folder_id: target, position },
});

describe("drops on the environments page", () => {
  it.each<[string, string, string, number, DragOutcome]>([
    // 1: root folders reordered; the bare-number entry becomes an object
    [
      "a root folder onto another",
      "folder_2",
      "folder_1",
      0.5,
      {
        kind: "style",
        style: style({ folder_2: { position: 0, sort: {} }, folder_1: { ...F1, position: 1 } }),
      },
    ],
    // 2
    [
      "a root environment onto another",
      "ambiente_102",
      "ambiente_101",
      0.1,
      { kind: "style", style: style({ ambiente_102: 0, ambiente_101: 1 }) },
    ],
    // 3
    ["a root folder onto a root environment", "folder_1", "ambiente_101", 0.5, { kind: "none" }],
    // 4
    [
      "an environment onto another of its folder",
      "ambiente_12",
      "ambiente_11",
      0.5,
      { kind: "style", style: style({ folder_1: { ...F1, sort: { ambiente_12: 0, ambiente_11: 1 } } }) },
    ],
    // 5
    ["a root environment onto an empty root folder", "ambiente_101", "folder_2", 0.5, move(101, 2, 0)],
    ["a root environment onto a folder's environment", "ambiente_101", "ambiente_12", 0.2, move(101, 1, 1)],
    [
      "a folder's environment onto the root list",
      "ambiente_11",
      ROOT_ENVIRONMENTS_DROPZONE,
      0,
      move(11, null, 2),
    ],
    ["a folder's environment onto a root environment", "ambiente_11", "ambiente_101", 0.9, move(11, null, 0)],
    ["an environment onto its own folder goes last", "ambiente_11", "folder_1", 0.5, move(11, 1, 1)],
    ["an environment onto a sub-folder goes into it", "ambiente_11", "folder_3", 0.5, move(11, 3, 1)],
    // 6
    [
      "a root folder onto the root list goes last",
      "folder_1",
      ROOT_ENVIRONMENTS_DROPZONE,
      0,
      {
        kind: "style",
        style: style({ folder_2: { position: 0, sort: {} }, folder_1: { ...F1, position: 1 } }),
      },
    ],
    [
      "a folder onto the middle of a sub-folder nests first in it",
      "folder_2",
      "folder_3",
      0.5,
      {
        kind: "move-folder",
        folderId: 2,
        targetId: 3,
        style: style({ folder_3: { sort: { folder_2: 0, ambiente_13: 1 } } }, ["folder_2"]),
      },
    ],
    [
      "a folder onto the top quarter of a sub-folder goes before it",
      "folder_2",
      "folder_3",
      0.2,
      {
        kind: "move-folder",
        folderId: 2,
        targetId: 1,
        style: style({ folder_1: { ...F1, sort: { ...F1_SORT, folder_2: 2, folder_3: 3 } } }, ["folder_2"]),
      },
    ],
    [
      "a folder onto the upper half of a folder's environment goes before it",
      "folder_2",
      "ambiente_12",
      0.4,
      {
        kind: "move-folder",
        folderId: 2,
        targetId: 1,
        style: style(
          { folder_1: { ...F1, sort: { ambiente_11: 0, folder_2: 1, ambiente_12: 2, folder_3: 3 } } },
          ["folder_2"],
        ),
      },
    ],
    ["a folder into its own sub-folder", "folder_1", "folder_3", 0.5, { kind: "none" }],
    ["a folder beside its own sub-folder", "folder_1", "ambiente_13", 0.9, { kind: "none" }],
    // nothing to do
    ["a row onto itself", "ambiente_101", "ambiente_101", 0.5, { kind: "none" }],
    ["an unknown target", "ambiente_101", "ambiente_999", 0.5, { kind: "none" }],
    ["no target", "folder_1", "null", 0.5, { kind: "none" }],
  ])("%s", (_, active, over, ratio, expected) => {
    expect(pageDropOutcome({ active, over, ratio, order: ORDER, style: STYLE })).toEqual(expected);
  });

  it("leaves the cached style untouched", () => {
    const before = structuredClone(STYLE);
    pageDropOutcome({ active: "folder_2", over: "folder_3", ratio: 0.5, order: ORDER, style: STYLE });
    pageDropOutcome({ active: "ambiente_12", over: "ambiente_11", ratio: 0.5, order: ORDER, style: STYLE });
    expect(STYLE).toEqual(before);
  });

  it.each([
    [100, 100, 40, 0],
    [110, 100, 40, 0.25],
    [140, 100, 40, 1],
    [5, 0, 0, 0.5],
  ])("a pointer at %i over a row at %i of height %i is at %f", (y, top, height, expected) => {
    expect(rowRatio(y, top, height)).toBe(expected);
  });
});
