import { describe, expect, it } from "vitest";
import {
  flattenFolders,
  normaliseFolderTree,
  readFolderStyle,
  styleOfAnswer,
  treeEnvironments,
} from "./folders";

const env = (id: number, extra: Record<string, unknown> = {}) => ({
  id,
  uuid: `u-${id}`,
  name: `E${id}`,
  ...extra,
});

describe("normaliseFolderTree", () => {
  it("unwraps {folder} and {environment} entries, nests children and drops entries without ids", () => {
    const tree = normaliseFolderTree({
      folders: [
        {
          folder: {
            id: 1,
            name: "A",
            environments: [{ environment: env(10) }],
            children: [{ id: 2, name: "B" }],
          },
        },
        { id: "3", name: "C", emoji: "", environments: [env(11), env(11), { name: "no id" }] },
        { name: "no id" },
      ],
      environments: [env(12, { color: "#ea580c" }), { environment: env(13) }, null],
      favorite_environments: [env(10)],
      sidebar_style: JSON.stringify({ folder_1: 4 }),
    });
    expect(tree.folders.map((f) => [f.id, f.parent_id, f.emoji])).toEqual([
      [1, null, null],
      [3, null, null],
    ]);
    expect(tree.folders[0]?.children[0]).toMatchObject({ id: 2, parent_id: 1, environments: [] });
    expect(tree.folders[0]?.environments[0]).toMatchObject({ id: 10, folder_id: 1 });
    expect(tree.folders[1]?.environments.map((e) => e.id)).toEqual([11]);
    expect(tree.environments.map((e) => [e.id, e.color, e.folder_id])).toEqual([
      [12, "#ea580c", null],
      [13, null, null],
    ]);
    expect(tree.sidebar_style).toEqual({ folder_1: 4 });
    expect(flattenFolders(tree.folders).map((f) => [f.path, f.depth, f.ancestors])).toEqual([
      ["A", 0, []],
      ["A / B", 1, [1]],
      ["C", 0, []],
    ]);
    expect(treeEnvironments(tree).map((entry) => [entry.environment.id, entry.folder?.id ?? null])).toEqual([
      [10, 1],
      [11, 3],
      [12, null],
      [13, null],
    ]);
  });

  it("accepts the tree inside data and gives an empty tree for anything else", () => {
    expect(normaliseFolderTree({ data: { folders: [{ id: 1 }] } }).folders).toHaveLength(1);
    expect(normaliseFolderTree("oops")).toEqual({
      folders: [],
      environments: [],
      favorite_environments: [],
      sidebar_style: {},
    });
  });
});

describe("readFolderStyle and styleOfAnswer", () => {
  it.each([
    [7, { position: 7, is_open: true, sort: {} }],
    [
      { position: "2", is_open: false, sort: { ambiente_1: 0, bad: "x" } },
      { position: 2, is_open: false, sort: { ambiente_1: 0 } },
    ],
    [{ sort: null }, { sort: {} }],
    ["7", null],
    [null, null],
  ])("reads %j", (value, expected) => {
    expect(readFolderStyle(value)).toEqual(expected);
  });

  it("takes the saved style from the top of the answer or from data", () => {
    expect(styleOfAnswer({ sidebar_style: { ambiente_1: 0 } })).toEqual({ ambiente_1: 0 });
    expect(styleOfAnswer({ data: { sidebar_style: { ambiente_2: 1 } } })).toEqual({ ambiente_2: 1 });
    expect(styleOfAnswer({ message: "ok" })).toBeNull();
  });
});
