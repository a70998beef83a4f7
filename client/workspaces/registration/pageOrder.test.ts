import { describe, expect, it } from "vitest";
import type { FolderNode, FolderTree, SidebarStyle, TreeEnvironment } from "../tree/folders";
import { allFolderIds, orderPage, rootFolderPosition } from "./pageOrder";

const env = (id: number): TreeEnvironment => ({
  id,
  uuid: `u${id}`,
  name: `E${id}`,
  color: null,
  photo: null,
  folder_id: null,
});
const folder = (id: number, environments: number[] = [], children: FolderNode[] = []): FolderNode => ({
  id,
  name: `F${id}`,
  emoji: null,
  color: null,
  parent_id: null,
  environments: environments.map(env),
  children,
});
const tree = (folders: FolderNode[], environments: number[], style: SidebarStyle): FolderTree => ({
  folders,
  environments: environments.map(env),
  favorite_environments: [],
  sidebar_style: style,
});

describe("environments page order", () => {
  it.each<[string, unknown, number]>([
    ["an object with a position", { position: 2, sort: {} }, 2],
    ["a bare number", 0, 99999],
    ["a missing entry", undefined, 99999],
    ["an object without a position", { sort: {} }, 99999],
    ["a numeric text position", { position: "3" }, 3],
  ])("a root folder with %s sorts at %i", (_, entry, expected) => {
    expect(rootFolderPosition(entry === undefined ? {} : { folder_1: entry }, 1)).toBe(expected);
  });

  it("orders root folders, root environments and each folder's environments; sub-folders keep the server order", () => {
    const order = orderPage(
      tree([folder(1, [10, 11, 12], [folder(5), folder(4)]), folder(2), folder(3)], [20, 21, 22], {
        folder_1: { position: 1, sort: { ambiente_12: 0, ambiente_10: 1 } },
        folder_2: 0, // a bare number sorts last here
        folder_3: { position: 0, sort: {} },
        folder_5: { sort: {} },
        ambiente_22: 0,
        ambiente_20: 1,
      }),
    );
    expect(order.folders.map((f) => f.folder.id)).toEqual([3, 1, 2]);
    expect(order.folders[1]?.environments.map((e) => e.id)).toEqual([12, 10, 11]);
    expect(order.folders[1]?.children.map((f) => [f.folder.id, f.depth])).toEqual([
      [5, 1],
      [4, 1],
    ]);
    expect(order.environments.map((e) => e.id)).toEqual([22, 20, 21]);
  });

  it("counts every folder and every environment, sub-folders included", () => {
    const data = tree([folder(1, [10], [folder(2, [11, 12], [folder(3, [13])])]), folder(4)], [20], {});
    const order = orderPage(data);
    expect([order.folderCount, order.environmentCount]).toEqual([4, 5]);
    expect(allFolderIds(data)).toEqual([1, 2, 3, 4]);
  });
});
