import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { normaliseFolderTree, type SidebarStyle } from "./folders";
import {
  dragOutcome,
  dropZone,
  favouriteSet,
  favouritesInOrder,
  isFolderOpen,
  sortTree,
  targetView,
  withFolderOpen,
  type DropZone,
} from "./model";
import { HOVER_DELAY_MS, PREFETCH_INTERVAL_MS, PrefetchScheduler } from "./prefetch";

const env = (id: number) => ({ id, uuid: `uuid-${id}`, name: `E${id}` });

/**
 * Folder 1 (envs 10, 11, 12; sub-folder 2 with env 20, which holds sub-folder 3), folder 4
 * (env 40), folder 5 (empty); root envs 90, 91, 92.
 */
function fixture(style: SidebarStyle = {}) {
  return normaliseFolderTree({
    folders: [
      {
        id: 1,
        name: "One",
        environments: [env(10), env(11), env(12)],
        children: [{ id: 2, name: "Two", environments: [env(20)], children: [{ id: 3, name: "Three" }] }],
      },
      { folder: { id: 4, name: "Four", environments: [{ environment: env(40) }] } },
      { id: 5, name: "Five" },
    ],
    environments: [env(90), env(91), env(92)],
    favorite_environments: [{ id: 92 }, { id: 20 }, { id: 10 }],
    sidebar_style: style,
  });
}

describe("sortTree", () => {
  it.each<[string, SidebarStyle, number[], number[], number[]]>([
    ["server order without a style", {}, [1, 4, 5], [90, 91, 92], [10, 11, 12]],
    [
      "style positions; missing positions last; ties keep server order",
      {
        folder_5: { position: 0, sort: {} },
        folder_1: { position: 1, sort: { ambiente_12: 0 } },
        ambiente_92: 0,
      },
      [5, 1, 4],
      [92, 90, 91],
      [12, 10, 11],
    ],
    [
      "a bare-number folder entry is its position; equal positions keep server order",
      { folder_4: 2, folder_1: 2, folder_5: 1, ambiente_90: 5, ambiente_91: 5, ambiente_92: 99999 },
      [5, 1, 4],
      [90, 91, 92],
      [10, 11, 12],
    ],
    [
      "text numbers read as numbers, junk as missing",
      {
        folder_4: { position: "0" },
        folder_1: { position: "x", sort: { ambiente_11: "1", ambiente_10: 2 } },
      },
      [4, 1, 5],
      [90, 91, 92],
      [11, 10, 12],
    ],
  ])("%s", (_name, style, folders, roots, inFolder1) => {
    const sorted = sortTree(fixture(style));
    expect(sorted.folders.map((f) => f.folder.id)).toEqual(folders);
    expect(sorted.environments.map((e) => e.id)).toEqual(roots);
    expect(sorted.folders.find((f) => f.folder.id === 1)?.environments.map((e) => e.id)).toEqual(inFolder1);
  });

  it("orders favourites as the tree: folders depth first, then the root", () => {
    const tree = fixture({ folder_4: { position: 0, sort: {} } });
    expect(favouritesInOrder(sortTree(tree), favouriteSet(tree)).map((e) => e.id)).toEqual([10, 20, 92]);
  });
});

describe("isFolderOpen", () => {
  const tree = fixture();
  const one = tree.folders[0]!;
  it.each<[string, SidebarStyle, Record<string, boolean>, string, boolean]>([
    [
      "style is_open false beats memory and path",
      { folder_1: { is_open: false, sort: {} } },
      { 1: true },
      "/c/x/f/1",
      false,
    ],
    ["style is_open true beats memory", { folder_1: { is_open: true, sort: {} } }, { 1: false }, "/", true],
    ["a bare-number entry is open", { folder_1: 3 }, { 1: false }, "/", true],
    [
      "an entry without is_open defers to memory",
      { folder_1: { position: 0, sort: {} } },
      { 1: false },
      "/c/x/f/1",
      false,
    ],
    ["memory beats the path", {}, { 1: true }, "/", true],
    ["nothing recorded: open on its own page", {}, {}, "/c/x/f/1", true],
    ["nothing recorded: open on a sub-folder's page", {}, {}, "/c/x/f/3", true],
    ["nothing recorded: open on one of its environments", {}, {}, "/c/x/e/uuid-11/list", true],
    ["nothing recorded: open on a nested environment", {}, {}, "/c/x/e/uuid-20/k?task_id=4", true],
    ["nothing recorded: closed elsewhere", {}, {}, "/c/x/e/uuid-90/k", false],
    ["folder 10 is not folder 1", {}, {}, "/c/x/f/10", false],
  ])("%s", (_name, style, memory, path, open) => {
    expect(isFolderOpen(one, style, memory, path)).toBe(open);
  });

  it("toggling writes is_open into an object entry, keeping position and sort", () => {
    expect(withFolderOpen({ folder_1: 4 }, 1, false)).toEqual({
      folder_1: { position: 4, is_open: false, sort: {} },
    });
    expect(withFolderOpen({ folder_1: { position: 1, sort: { ambiente_1: 0 } } }, 1, true)).toEqual({
      folder_1: { position: 1, is_open: true, sort: { ambiente_1: 0 } },
    });
    expect(withFolderOpen({}, 7, true)).toEqual({ folder_7: { is_open: true, sort: {} } });
  });
});

describe("targetView", () => {
  it.each<[string, Record<string, "k" | "list">, string | undefined, string]>([
    ["remembered for the environment", { u1: "list" }, "/c/e/e/u2/k", "list"],
    ["else the last main route's view", {}, "/c/e/e/u2/list", "list"],
    ["else k when the last route is no environment view", {}, "/c/e/inbox", "k"],
    ["else k", {}, undefined, "k"],
  ])("%s", (_name, views, lastMainRoute, view) => {
    expect(
      targetView({ lastEnvironmentViewByEnvUuid: views, ...(lastMainRoute ? { lastMainRoute } : {}) }, "u1"),
    ).toBe(view);
  });
});

describe("dropZone", () => {
  it.each<[number, boolean, DropZone]>([
    [10, true, "before"],
    [25, true, "nest"],
    [50, true, "nest"],
    [75, true, "nest"],
    [80, true, "after"],
    [49, false, "before"],
    [50, false, "after"],
  ])("y %d in a 100 px row (folder row %s) is %s", (y, folderRow, zone) => {
    expect(dropZone(y, 0, 100, folderRow)).toBe(zone);
  });
});

describe("dragOutcome", () => {
  const style: SidebarStyle = {
    folder_1: { position: 0, is_open: false, sort: { ambiente_10: 0, ambiente_11: 1, ambiente_12: 2 } },
    folder_4: 1,
    ambiente_90: 0,
    ambiente_91: 1,
    ambiente_92: 2,
  };
  const sorted = sortTree(fixture(style));
  const run = (active: string, over: string, zone: DropZone = "after") =>
    dragOutcome({ active, over, zone, sorted, style });

  it.each<[string, string, string, DropZone, unknown]>([
    // rule 1
    [
      "root folder after another root folder",
      "folder_1",
      "folder_5",
      "after",
      {
        kind: "style",
        style: {
          ...style,
          folder_1: { position: 2, is_open: false, sort: { ambiente_10: 0, ambiente_11: 1, ambiente_12: 2 } },
          folder_4: { position: 0, is_open: true, sort: {} },
          folder_5: { position: 1, sort: {} },
        },
      },
    ],
    [
      "root folder before another root folder",
      "folder_5",
      "folder_4",
      "before",
      {
        kind: "style",
        style: {
          ...style,
          folder_1: { position: 0, is_open: false, sort: { ambiente_10: 0, ambiente_11: 1, ambiente_12: 2 } },
          folder_4: { position: 2, is_open: true, sort: {} },
          folder_5: { position: 1, sort: {} },
        },
      },
    ],
    // rule 2
    [
      "root environment onto another root environment",
      "ambiente_92",
      "ambiente_90",
      "before",
      { kind: "style", style: { ...style, ambiente_92: 0, ambiente_90: 1, ambiente_91: 2 } },
    ],
    // rule 3
    [
      "environment onto another of its folder",
      "ambiente_10",
      "ambiente_12",
      "after",
      {
        kind: "style",
        style: {
          ...style,
          folder_1: { position: 0, is_open: false, sort: { ambiente_11: 0, ambiente_12: 1, ambiente_10: 2 } },
        },
      },
    ],
    // rule 5
    [
      "root environment onto a folder: the end of it",
      "ambiente_90",
      "folder_1",
      "nest",
      {
        kind: "move-item",
        body: { item_type: "environment", item_id: 90, target_folder_id: 1, position: 3 },
      },
    ],
    [
      "root environment onto a sub-folder",
      "ambiente_91",
      "folder_2",
      "before",
      {
        kind: "move-item",
        body: { item_type: "environment", item_id: 91, target_folder_id: 2, position: 1 },
      },
    ],
    [
      "folder environment onto an environment of another folder: that one's index",
      "ambiente_40",
      "ambiente_11",
      "before",
      {
        kind: "move-item",
        body: { item_type: "environment", item_id: 40, target_folder_id: 1, position: 1 },
      },
    ],
    [
      "folder environment onto a root environment",
      "ambiente_12",
      "ambiente_92",
      "before",
      {
        kind: "move-item",
        body: { item_type: "environment", item_id: 12, target_folder_id: null, position: 2 },
      },
    ],
    [
      "folder environment to the root drop zone: the end of the root",
      "ambiente_20",
      "root-folders-dropzone",
      "after",
      {
        kind: "move-item",
        body: { item_type: "environment", item_id: 20, target_folder_id: null, position: 3 },
      },
    ],
    ["environment onto its own folder", "ambiente_10", "folder_1", "nest", { kind: "none" }],
    [
      "root environment to the root drop zone",
      "ambiente_90",
      "root-folders-dropzone",
      "after",
      { kind: "none" },
    ],
    // rule 6
    ["folder onto an environment", "folder_4", "ambiente_90", "before", { kind: "none" }],
    ["folder onto a folder's environment", "folder_5", "ambiente_10", "after", { kind: "none" }],
    // rule 7: never into itself or its descendants
    ["folder onto itself", "folder_1", "folder_1", "nest", { kind: "none" }],
    ["folder into its sub-folder", "folder_1", "folder_2", "nest", { kind: "none" }],
    ["folder into its sub-sub-folder", "folder_1", "folder_3", "nest", { kind: "none" }],
    ["folder beside its own descendant", "folder_1", "folder_3", "before", { kind: "none" }],
    ["unknown ids", "folder_99", "folder_1", "nest", { kind: "none" }],
    ["junk ids", "card_1", "folder_1", "nest", { kind: "none" }],
  ])("%s", (_name, active, over, zone, expected) => {
    expect(run(active, over, zone)).toEqual(expected);
  });

  it("nests a root folder in another with the move call; it is the first sub-folder, the parent open", () => {
    const outcome = run("folder_5", "folder_4", "nest");
    expect(outcome).toMatchObject({ kind: "move-folder", folderId: 5, targetId: 4 });
    if (outcome.kind !== "move-folder") throw new Error("unexpected");
    expect(outcome.style.folder_4).toEqual({ position: 1, is_open: true, sort: { folder_5: 0 } });
    // gone from the root order
    expect(outcome.style.folder_5).toEqual({ sort: {} });
  });

  it("creates the parent's entry open when the style had none", () => {
    const outcome = run("folder_4", "folder_5", "nest");
    if (outcome.kind !== "move-folder") throw new Error("unexpected");
    expect(outcome.style.folder_5).toEqual({ is_open: true, sort: { folder_4: 0 } });
  });

  it("puts a root folder beside a nested one: a move to that parent, placed after it", () => {
    const outcome = run("folder_5", "folder_2", "after");
    expect(outcome).toMatchObject({ kind: "move-folder", folderId: 5, targetId: 1 });
    if (outcome.kind !== "move-folder") throw new Error("unexpected");
    expect((outcome.style.folder_1 as { sort: Record<string, number> }).sort).toEqual({
      ambiente_10: 0,
      ambiente_11: 1,
      ambiente_12: 2,
      folder_2: 0,
      folder_5: 1,
    });
  });

  it("brings a nested folder to the root drop zone: a move to the root, last", () => {
    const outcome = run("folder_3", "root-folders-dropzone");
    expect(outcome).toMatchObject({ kind: "move-folder", folderId: 3, targetId: null });
    if (outcome.kind !== "move-folder") throw new Error("unexpected");
    expect(outcome.style.folder_3).toEqual({ position: 3, sort: {} });
  });

  it("nests a folder again in its own parent without a move call: the style only", () => {
    const outcome = run("folder_3", "folder_2", "nest");
    expect(outcome.kind).toBe("style");
  });
});

describe("PrefetchScheduler", () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  function setup(current = 0) {
    const finish: (() => void)[] = [];
    const load = vi.fn(
      () =>
        new Promise<void>((resolve) => {
          finish.push(resolve);
        }),
    );
    const scheduler = new PrefetchScheduler(load, (id) => id === current);
    return { load, scheduler, finish };
  }

  it("loads after 1500 ms of hover; re-entry restarts the timer; leaving cancels it", async () => {
    const { load, scheduler } = setup();
    scheduler.enter(1);
    await vi.advanceTimersByTimeAsync(HOVER_DELAY_MS - 100);
    scheduler.enter(1);
    await vi.advanceTimersByTimeAsync(HOVER_DELAY_MS - 100);
    expect(load).not.toHaveBeenCalled();
    await vi.advanceTimersByTimeAsync(100);
    expect(load).toHaveBeenCalledTimes(1);
    scheduler.enter(2);
    await vi.advanceTimersByTimeAsync(HOVER_DELAY_MS - 1);
    scheduler.leave(2);
    await vi.advanceTimersByTimeAsync(HOVER_DELAY_MS * 2);
    expect(load).toHaveBeenCalledTimes(1);
  });

  it("awaits a running load, then throttles for 15 s per environment", async () => {
    const { load, scheduler, finish } = setup();
    const first = scheduler.run(1);
    const second = scheduler.run(1);
    expect(load).toHaveBeenCalledTimes(1);
    let secondDone = false;
    void second.then(() => (secondDone = true));
    await vi.advanceTimersByTimeAsync(0);
    expect(secondDone).toBe(false);
    finish[0]?.();
    await first;
    await second;
    await scheduler.run(1);
    void scheduler.run(2);
    expect(load).toHaveBeenCalledTimes(2);
    await vi.advanceTimersByTimeAsync(PREFETCH_INTERVAL_MS);
    void scheduler.run(1);
    expect(load).toHaveBeenCalledTimes(3);
  });

  it("never loads the current environment", async () => {
    const { load, scheduler } = setup(7);
    scheduler.enter(7);
    await vi.advanceTimersByTimeAsync(HOVER_DELAY_MS);
    await scheduler.run(7);
    expect(load).not.toHaveBeenCalled();
  });
});
