/** Custom fields (inputs): kinds, display values and colours, merging and what a board card shows. */
import type { InputDefinition, InputValue } from "./records";

/** An input value on a card, or an input definition: they share the identity fields. */
type AnyInput = InputValue | InputDefinition;
import { letterColour } from "@/core/shared/avatar";
import { safeHex } from "./card";

export const INPUT_KINDS = [
  { kind: "text", label: "Texto", rank: 0 },
  { kind: "number", label: "Número", rank: 1 },
  { kind: "date", label: "Data", rank: 3 },
  { kind: "datetime-local", label: "Data e Hora", rank: 4 },
  { kind: "select", label: "Select", rank: 5 },
  { kind: "file", label: "Arquivo", rank: 7 },
  { kind: "relation", label: "Relação", rank: 6 },
  { kind: "link", label: "Link", rank: 2 },
] as const;

const ALIASES: Record<string, string> = {
  texto: "text",
  currency: "number",
  datetime: "datetime-local",
  relatition: "relation",
  site: "link",
  website: "link",
};

export function inputKind(type: unknown): string {
  const text = typeof type === "string" ? type.trim().toLowerCase() : "";
  return ALIASES[text] ?? text;
}

export function kindRank(type: unknown): number {
  const kind = inputKind(type);
  return INPUT_KINDS.find((entry) => entry.kind === kind)?.rank ?? 99;
}

/** Non-empty after trimming and not "null"/"undefined" in any case. */
export function isPresent(value: unknown): boolean {
  if (typeof value === "number") return Number.isFinite(value);
  if (typeof value !== "string") return false;
  const text = value.trim();
  return text !== "" && text.toLowerCase() !== "null" && text.toLowerCase() !== "undefined";
}

const firstPresent = (...values: unknown[]) => {
  const found = values.find(isPresent);
  return typeof found === "string" || typeof found === "number" ? String(found).trim() : "";
};

export function inputDisplayValue(input: InputValue): string {
  const kind = inputKind(input.type);
  if (kind === "relation")
    return firstPresent(input.value, input.relation_card?.title, input.relation_card_title, input.content);
  if (kind === "select")
    return firstPresent(
      input.value,
      input.option_select?.content,
      input.option_select_content,
      input.content,
    );
  return firstPresent(input.value, input.content);
}

/** The chip colour of a select or relation value; null for the other kinds. */
export function inputDisplayColour(input: InputValue): string | null {
  const kind = inputKind(input.type);
  if (kind !== "select" && kind !== "relation") return null;
  if (isPresent(input.color)) return String(input.color).trim();
  if (kind === "select") {
    const option = firstPresent(input.option_select?.color, input.option_select_color);
    return option === "" ? null : option;
  }
  const shown = inputDisplayValue(input);
  return shown === "" ? null : letterColour(shown.charAt(0).toUpperCase());
}

/** The numeric identity: `input_card_id`, else `input_id`, else `id`. */
export function inputIdentity(input: Pick<AnyInput, "input_card_id" | "input_id" | "id">): number | null {
  for (const value of [input.input_card_id, input.input_id, input.id] as unknown[]) {
    const n = typeof value === "string" && value.trim() !== "" ? Number(value) : value;
    if (typeof n === "number" && Number.isFinite(n)) return n;
  }
  return null;
}

const sortOf = (input: AnyInput): number | null => {
  for (const value of [input.sort, input.input_sort]) {
    const n = typeof value === "string" && value.trim() !== "" ? Number(value) : value;
    if (typeof n === "number" && Number.isFinite(n)) return n;
  }
  return null;
};

const nameOf = (input: AnyInput) => (typeof input.name === "string" ? input.name.trim() : "");

function nameKey(input: AnyInput): string {
  const sort = sortOf(input);
  const base = `${nameOf(input).toLowerCase()}::${inputKind(input.type)}`;
  return sort === null ? base : `${base}::${sort}`;
}

export function normaliseInput(input: InputValue): InputValue {
  const normal: InputValue = { ...input, type: inputKind(input.type), name: nameOf(input) };
  normal.value = inputDisplayValue(input);
  const colour = inputDisplayColour(input);
  if (colour !== null) normal.color = colour;
  return normal;
}

/** Merges one changed input into a card's input list. */
export function mergeInput(list: InputValue[], changed: InputValue): InputValue[] {
  const next = normaliseInput(changed);
  const id = inputIdentity(next);
  const key = nameKey(next);
  const keyCount = list.filter((entry) => nameKey(entry) === key).length;
  const matches = (entry: InputValue) => {
    const entryId = inputIdentity(entry);
    if (id !== null && entryId !== null) return entryId === id;
    if (id !== null || entryId !== null) return false;
    return keyCount === 1 && nameKey(entry) === key;
  };
  const present = isPresent(next.value);
  const first = list.findIndex(matches);
  if (first >= 0) {
    const result: InputValue[] = [];
    list.forEach((entry, index) => {
      if (!matches(entry)) result.push(entry);
      else if (index === first && present) result.push({ ...entry, ...next });
    });
    return result;
  }
  if (!present) return list;
  const sort = sortOf(next);
  const before = sort === null ? -1 : list.findIndex((entry) => (sortOf(entry) ?? -Infinity) > sort);
  const result = [...list];
  result.splice(before < 0 ? result.length : before, 0, next);
  return result;
}

export interface ShownInput {
  key: string;
  name: string;
  kind: string;
  text: string;
  /** Chip colour for select and relation values (grey when invalid); null shows plain text. */
  chip: string | null;
}

const GREY_CHIP = "#9ca3af";

/** The inputs a board card shows, in order, with hidden, file and empty ones left out. */
export function boardCardInputs(
  inputs: InputValue[] | null | undefined,
  definitions: Pick<InputDefinition, "input_card_id" | "input_id" | "id" | "hide">[] = [],
  visibility: Record<string, boolean> = {},
): ShownInput[] {
  if (!Array.isArray(inputs)) return [];
  const definitionOf = (id: number | null) =>
    id === null ? undefined : definitions.find((definition) => inputIdentity(definition) === id);
  const kept = new Map<string, { input: InputValue; index: number }>();
  inputs.forEach((raw, index) => {
    const id = inputIdentity(raw);
    const definition = definitionOf(id);
    if (Number(raw.hide) === 1 || Number(definition?.hide) === 1) return;
    if (id !== null && visibility[`input_${id}`] === false) return;
    const key = id !== null ? `id:${id}` : `${nameOf(raw).toLowerCase()}::${inputKind(raw.type)}`;
    kept.delete(key);
    kept.set(key, { input: raw, index });
  });
  const ordered = [...kept.values()].sort((a, b) => {
    const place = (entry: { input: InputValue; index: number }) =>
      sortOf(entry.input) ?? inputIdentity(entry.input) ?? 10000 + entry.index;
    return (
      place(a) - place(b) ||
      kindRank(a.input.type) - kindRank(b.input.type) ||
      nameOf(a.input).localeCompare(nameOf(b.input)) ||
      a.index - b.index
    );
  });
  const shown: ShownInput[] = [];
  for (const { input, index } of ordered) {
    const kind = inputKind(input.type);
    if (kind === "file") continue;
    const value = inputDisplayValue(input);
    if (!isPresent(value)) continue;
    const chipKind = kind === "select" || kind === "relation";
    const isDate = kind === "date" || kind === "datetime-local";
    shown.push({
      key: `${inputIdentity(input) ?? nameOf(input)}-${index}`,
      name: nameOf(input),
      kind,
      text: chipKind || isDate || value.length <= 30 ? value : `${value.slice(0, 30)}…`,
      chip: chipKind ? (safeHex(inputDisplayColour(input)) ?? GREY_CHIP) : null,
    });
  }
  return shown;
}

export interface NewInputDraft {
  name: string;
  type: string;
  options?: { content: string; color?: string }[];
  relation_environment_id?: number | null;
}

/** The first problem of a new-input form as a translation key, or null when it can be sent. */
export function validateNewInput(draft: NewInputDraft): string | null {
  const kind = inputKind(draft.type);
  if (kind === "") return "select_a_type_for_the_field";
  if (kind === "relation" && !draft.relation_environment_id) return "select_an_environment";
  if (
    kind === "select" &&
    (!draft.options?.length || draft.options.some((option) => option.content.trim() === ""))
  )
    return "all_options_must_have_values";
  if (draft.name.trim() === "") return "field_name_required";
  return null;
}
