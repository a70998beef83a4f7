import { preferenceSectionFor } from "./sections";

/** The enterprise's layout preferences: a map from section to `{card_painel_size, …}`. */
export type EnterprisePreferences = Record<string, Record<string, unknown>>;

const isObject = (value: unknown): value is Record<string, unknown> =>
  typeof value === "object" && value !== null && !Array.isArray(value);

/** The preferences map of an answer (the answer itself or its `data`); entries that are not objects are dropped. */
export function preferencesOf(answer: unknown): EnterprisePreferences {
  const body = isObject(answer) && isObject(answer.data) ? answer.data : answer;
  const result: EnterprisePreferences = {};
  if (!isObject(body)) return result;
  for (const [section, value] of Object.entries(body)) if (isObject(value)) result[section] = { ...value };
  return result;
}

/** The card panel size of the section a path belongs to ("sidebar" when unset). */
export function layoutForPath(preferences: EnterprisePreferences, path: string): string {
  const size = preferences[preferenceSectionFor(path)]?.card_painel_size;
  return typeof size === "string" && size !== "" ? size : "sidebar";
}

export function withLayout(
  preferences: EnterprisePreferences,
  section: string,
  size: string,
): EnterprisePreferences {
  return { ...preferences, [section]: { ...preferences[section], card_painel_size: size } };
}

/** Merges a partial map section by section. */
export function mergePreferenceMaps(
  preferences: EnterprisePreferences,
  partial: EnterprisePreferences,
): EnterprisePreferences {
  const next = { ...preferences };
  for (const [section, value] of Object.entries(partial))
    if (isObject(value)) next[section] = { ...next[section], ...value };
  return next;
}
