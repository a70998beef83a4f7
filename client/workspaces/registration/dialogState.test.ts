import { describe, expect, it } from "vitest";
import { filterChoices, folderChoices } from "./folderChoices";
import {
  canSubmit,
  dialogReducer,
  EMPTY_INPUTS,
  presetColumns,
  type DialogAction,
  type DialogInputs,
} from "./dialogState";
import type { FolderNode } from "../tree/folders";

const translate = (key: string) => `t:${key}`;
const filled: DialogInputs = {
  choice: "environment",
  folderName: "Pasta",
  environmentName: "Vendas",
  permission: "private",
  color: "#ea580c",
  emoji: "🚀",
  folderId: 4,
  columns: presetColumns("default", translate),
};

describe("registration dialog rules", () => {
  it.each<[string, DialogInputs, DialogAction, Partial<DialogInputs>]>([
    [
      "choosing a new folder clears the environment fields and resets the colour",
      filled,
      { type: "choose", choice: "folder", defaults: [] },
      {
        choice: "folder",
        environmentName: "",
        emoji: null,
        folderId: null,
        columns: [],
        color: "#3b82f6",
        folderName: "Pasta",
      },
    ],
    [
      "choosing a new environment clears the folder name and emoji",
      { ...filled, choice: "folder", columns: [] },
      { type: "choose", choice: "environment", defaults: presetColumns("default", translate) },
      { choice: "environment", folderName: "", emoji: null, environmentName: "Vendas" },
    ],
    [
      "picking an emoji sets the emoji colour",
      { ...filled, emoji: null },
      { type: "emoji", value: "📁" },
      { emoji: "📁", color: "#6366f1" },
    ],
    [
      "picking a colour clears the emoji",
      filled,
      { type: "color", value: "#16a34a" },
      { emoji: null, color: "#16a34a" },
    ],
    ["choosing another folder selects it", filled, { type: "folder", id: 8 }, { folderId: 8 }],
    [
      "choosing the selected folder again unselects it",
      filled,
      { type: "folder", id: 4 },
      { folderId: null },
    ],
  ])("%s", (_, state, action, expected) => {
    expect(dialogReducer(state, action)).toMatchObject(expected);
  });

  it("columns: a new one is empty and black; a column's emoji sets its colour; moves stay in bounds", () => {
    let state = dialogReducer(filled, { type: "addColumn" });
    const added = state.columns[3];
    expect(added).toMatchObject({ name: "", color: "#000", emoji: null });
    state = dialogReducer(state, { type: "columnEmoji", key: added?.key ?? "", value: "✅" });
    expect(state.columns[3]).toMatchObject({ emoji: "✅", color: "#6366f1" });
    state = dialogReducer(state, { type: "moveColumn", key: added?.key ?? "", by: -1 });
    expect(state.columns.map((c) => c.name)).toEqual([
      "t:pending_text",
      "t:in_progress",
      "",
      "t:completed_text",
    ]);
    expect(dialogReducer(state, { type: "moveColumn", key: state.columns[0]?.key ?? "", by: -1 })).toBe(
      state,
    );
  });

  it("column presets: the default list is translated, the others are fixed texts", () => {
    expect(presetColumns("default", translate).map((c) => c.name)).toEqual([
      "t:pending_text",
      "t:in_progress",
      "t:completed_text",
    ]);
    expect(presetColumns("delivery", translate).map((c) => c.name)).toEqual([
      "Pendente",
      "Em andamento",
      "Entregue",
    ]);
  });

  it.each<[string, DialogInputs, boolean]>([
    ["no choice", EMPTY_INPUTS, false],
    ["a folder with a blank name", { ...EMPTY_INPUTS, choice: "folder", folderName: "  " }, false],
    ["a folder with a name", { ...EMPTY_INPUTS, choice: "folder", folderName: "A" }, true],
    [
      "an environment with a blank name",
      { ...EMPTY_INPUTS, choice: "environment", environmentName: " " },
      false,
    ],
    ["an environment with a name", { ...EMPTY_INPUTS, choice: "environment", environmentName: "B" }, true],
  ])("submit with %s: %s", (_, state, expected) => {
    expect(canSubmit(state)).toBe(expected);
  });
});

describe("folder choices", () => {
  const folder = (id: number, name: string, children: FolderNode[] = []): FolderNode => ({
    id,
    name,
    emoji: null,
    color: null,
    parent_id: null,
    environments: [],
    children,
  });
  const tree = [folder(1, "Comercial", [folder(2, "Negociação", [folder(3, "Fechados")])]), folder(4, "RH")];

  it("flattens depth first with paths and depths", () => {
    expect(folderChoices(tree).map((c) => [c.id, c.depth, c.path])).toEqual([
      [1, 0, "Comercial"],
      [2, 1, "Comercial / Negociação"],
      [3, 2, "Comercial / Negociação / Fechados"],
      [4, 0, "RH"],
    ]);
  });

  it.each<[string, number[]]>([
    ["", [1, 2, 3, 4]],
    ["negociacao", [2, 3]],
    ["COMERCIAL / NEG", [2, 3]],
    ["fech", [3]],
    ["xyz", []],
  ])("searching %j by path", (text, ids) => {
    expect(filterChoices(folderChoices(tree), text).map((c) => c.id)).toEqual(ids);
  });
});
