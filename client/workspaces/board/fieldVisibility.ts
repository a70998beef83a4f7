import { textOf } from "../model/card";
/** Which card fields the board shows: the environment's view options, then the user's own map. */
import type { Environment } from "@/core/context/model";
import { readJson, readText } from "@/core/shared/storage";

export interface FieldVisibility {
  description: boolean;
  labels: boolean;
  created_at: boolean;
  due_date: boolean;
  priority: boolean;
  responsible: boolean;
  inputs: boolean;
  map: Record<string, boolean>;
}

export const NATIVE_FIELDS = [
  { key: "description", legacy: "description", label: "description_text", env: "description" },
  { key: "labels", legacy: "tags", label: "labels_text", env: "labels" },
  { key: "created_at", legacy: "dateCreate", label: "created_at", env: "created_at" },
  { key: "due_date", legacy: "date", label: "due_date", env: "due_date" },
  { key: "priority", legacy: "priority", label: "priority_text", env: "priority" },
  { key: "responsible", legacy: "responsibles", label: "responsible_text", env: "responsables" },
] as const;

export type NativeField = (typeof NATIVE_FIELDS)[number]["key"];

const ALIASES: Record<string, string> = {
  date: "due_date",
  dateCreate: "created_at",
  lastUpdated: "status_changed_at",
  dateConclusion: "date_conclusion",
  tags: "labels",
  responsibles: "responsables",
};

export const visibilityMapKey = (environmentUuid: string) => `view-columns:kanban_${environmentUuid}`;
const legacyKey = (environmentId: number, field: string) => `visibilityy_${environmentId}_${field}`;

/** The environment's view option of a field: `fields.native_fields`, else `fields_visibility`, else "BOTH". */
export function environmentOption(environment: Environment | null, key: string): string {
  const wanted = (entry: { key?: unknown; field?: unknown }) => {
    const name = textOf(entry.key) || textOf(entry.field);
    return name === key || ALIASES[name] === key;
  };
  const native = environment?.fields?.native_fields?.find(wanted);
  if (native?.view_option) return native.view_option.toUpperCase();
  const older = Array.isArray(environment?.fields_visibility)
    ? (environment.fields_visibility as { field?: unknown; view_option?: unknown }[]).find(wanted)
    : undefined;
  return typeof older?.view_option === "string" ? older.view_option.toUpperCase() : "BOTH";
}

export function readVisibilityMap(environmentUuid: string): Record<string, boolean> {
  const stored = readJson("local", visibilityMapKey(environmentUuid));
  if (!stored || typeof stored !== "object" || Array.isArray(stored)) return {};
  const map: Record<string, boolean> = {};
  for (const [key, value] of Object.entries(stored)) if (typeof value === "boolean") map[key] = value;
  return map;
}

/** Shown when the environment allows it on cards and the user's map (else the legacy entry) does not hide it. */
export function fieldVisibility(
  environment: Environment | null,
  map: Record<string, boolean>,
): FieldVisibility {
  const shows = (field: (typeof NATIVE_FIELDS)[number]) => {
    const option = environmentOption(environment, field.env);
    if (option !== "BOTH" && option !== "CARD") return false;
    if (typeof map[field.key] === "boolean") return map[field.key] === true;
    return environment ? readText("local", legacyKey(environment.id, field.legacy)) !== "hidden" : true;
  };
  const result = Object.fromEntries(NATIVE_FIELDS.map((field) => [field.key, shows(field)])) as Record<
    NativeField,
    boolean
  >;
  return { ...result, inputs: true, map };
}

/** Whether the "Visualizar" menu lists a native field (its legacy entry not set to a hiding value). */
export function listedInMenu(environment: Environment | null, legacy: string): boolean {
  if (!environment) return true;
  const value = readText("local", legacyKey(environment.id, legacy));
  return !["hide", "hidden", "card", "details"].includes(value ?? "");
}
