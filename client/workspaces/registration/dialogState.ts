/** The registration dialog's inputs and the rules that change them. */
import { arrayMove } from "@dnd-kit/sortable";
import { DEFAULT_ICON_COLOR, EMOJI_COLOR } from "../icon/colors";
import type { ColumnDraft, EnvironmentDraft } from "./creation";

export type Choice = "folder" | "environment";

export interface DialogInputs {
  choice: Choice | null;
  folderName: string;
  environmentName: string;
  permission: "public" | "private";
  color: string;
  emoji: string | null;
  folderId: number | null;
  columns: ColumnDraft[];
}

/** A column list as [name, colour] pairs. */
export type ColumnPreset = readonly (readonly [string, string])[];

/** The column lists the dialog offers; "default" is translated, the others are fixed texts. */
export const COLUMN_PRESETS = {
  default: [
    ["pending_text", "#3b82f6"],
    ["in_progress", "#22c55e"],
    ["completed_text", "#ef4444"],
  ],
  delivery: [
    ["Pendente", "#3b82f6"],
    ["Em andamento", "#22c55e"],
    ["Entregue", "#ef4444"],
  ],
  template: [
    ["Pendente", "#3b82f6"],
    ["Em progresso", "#22c55e"],
    ["Concluído", "#ef4444"],
  ],
} as const satisfies Record<string, ColumnPreset>;

export type PresetName = keyof typeof COLUMN_PRESETS;

let columnSerial = 0;
export const columnKey = () => `column-${++columnSerial}`;

/** Columns from a preset; `translate` turns the default list's keys into texts. */
export function presetColumns(name: PresetName, translate: (key: string) => string): ColumnDraft[] {
  return COLUMN_PRESETS[name].map(([text, color]) => ({
    key: columnKey(),
    name: name === "default" ? translate(text) : text,
    color,
    emoji: null,
  }));
}

export const EMPTY_INPUTS: DialogInputs = {
  choice: null,
  folderName: "",
  environmentName: "",
  permission: "public",
  color: DEFAULT_ICON_COLOR,
  emoji: null,
  folderId: null,
  columns: [],
};

export type DialogAction =
  | { type: "choose"; choice: Choice; defaults: ColumnDraft[] }
  | { type: "folderName"; value: string }
  | { type: "environmentName"; value: string }
  | { type: "permission"; value: "public" | "private" }
  | { type: "color"; value: string }
  | { type: "emoji"; value: string }
  | { type: "folder"; id: number }
  | { type: "columns"; columns: ColumnDraft[] }
  | { type: "addColumn" }
  | { type: "removeColumn"; key: string }
  | { type: "moveColumn"; key: string; by: -1 | 1 }
  | { type: "columnName"; key: string; value: string }
  | { type: "columnColor"; key: string; value: string }
  | { type: "columnEmoji"; key: string; value: string }
  | { type: "reset"; inputs: DialogInputs };

const patchColumn = (state: DialogInputs, key: string, patch: Partial<ColumnDraft>): DialogInputs => ({
  ...state,
  columns: state.columns.map((column) => (column.key === key ? { ...column, ...patch } : column)),
});

export function dialogReducer(state: DialogInputs, action: DialogAction): DialogInputs {
  switch (action.type) {
    case "choose":
      // each choice clears what belongs to the other one
      return action.choice === "folder"
        ? {
            ...state,
            choice: "folder",
            environmentName: "",
            emoji: null,
            folderId: null,
            columns: [],
            color: DEFAULT_ICON_COLOR,
          }
        : { ...state, choice: "environment", folderName: "", emoji: null, columns: action.defaults };
    case "folderName":
      return { ...state, folderName: action.value };
    case "environmentName":
      return { ...state, environmentName: action.value };
    case "permission":
      return { ...state, permission: action.value };
    case "color":
      return { ...state, color: action.value, emoji: null };
    case "emoji":
      return { ...state, emoji: action.value, color: EMOJI_COLOR };
    case "folder":
      // choosing the selected folder again unselects it
      return { ...state, folderId: state.folderId === action.id ? null : action.id };
    case "columns":
      return { ...state, columns: action.columns };
    case "addColumn":
      return {
        ...state,
        columns: [...state.columns, { key: columnKey(), name: "", color: "#000", emoji: null }],
      };
    case "removeColumn":
      return { ...state, columns: state.columns.filter((column) => column.key !== action.key) };
    case "moveColumn": {
      const from = state.columns.findIndex((column) => column.key === action.key);
      const to = from + action.by;
      if (from < 0 || to < 0 || to >= state.columns.length) return state;
      return { ...state, columns: arrayMove(state.columns, from, to) };
    }
    case "columnName":
      return patchColumn(state, action.key, { name: action.value });
    case "columnColor":
      return patchColumn(state, action.key, { color: action.value, emoji: null });
    case "columnEmoji":
      return patchColumn(state, action.key, { emoji: action.value, color: EMOJI_COLOR });
    case "reset":
      return action.inputs;
  }
}

/** Whether the submit button may be pressed (saving is checked by the caller). */
export function canSubmit(state: DialogInputs): boolean {
  if (state.choice === "folder") return state.folderName.trim() !== "";
  if (state.choice === "environment") return state.environmentName.trim() !== "";
  return false;
}

/** The keys of columns whose name is blank; such columns cannot be created. */
export const blankColumns = (state: DialogInputs) =>
  state.columns.filter((column) => column.name.trim() === "").map((column) => column.key);

export function environmentDraft(state: DialogInputs, oldEnvironmentId?: number): EnvironmentDraft {
  return {
    name: state.environmentName.trim(),
    permission: state.permission,
    color: state.color,
    emoji: state.emoji,
    folderId: state.folderId,
    columns: state.columns.map((column) => ({ ...column, name: column.name.trim() })),
    oldEnvironmentId,
  };
}

/** The sheet's fixed starting columns: "Pendente", "Em andamento" and "Entregue". */
export const sheetColumns = (): ColumnDraft[] => presetColumns("delivery", (key) => key);

/** A quick public environment at the root: its name and its columns, nothing else. */
export function sheetDraft(name: string, columns: ColumnDraft[]): EnvironmentDraft {
  return {
    name: name.trim(),
    permission: "public",
    color: "",
    emoji: null,
    folderId: null,
    columns: columns.map((column) => ({ ...column, name: column.name.trim() })),
    recordView: false,
  };
}
