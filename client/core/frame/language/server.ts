import { mainApi } from "@/core/api/instances";
import { normaliseLanguage, type Language } from "@/core/i18n/language";

export const LANGUAGE_QUERY_KEY = ["lang"] as const;
export const LANGUAGE_FRESH_MS = 5 * 60_000;
export const LANGUAGE_REFETCH_MS = 240_000;
/** A first answer slower than this no longer holds the app behind the splash. */
export const LANGUAGE_TIMEOUT_MS = 10_000;

/**
 * The language in the server's answer: a text, or `language`, `message` or
 * `preferences.language` of an object, with "_" read as "-" and "pt-br" in any case as
 * "pt-BR"; null when it names no supported language.
 */
export function languageFromAnswer(answer: unknown): Language | null {
  let value: unknown = answer;
  if (answer !== null && typeof answer === "object") {
    const record = answer as Record<string, unknown>;
    const preferences = record.preferences as Record<string, unknown> | undefined;
    value = record.language ?? record.message ?? preferences?.language;
  }
  return typeof value === "string" ? normaliseLanguage(value) : null;
}

/** The language to use after an answer: the answer's, else the current, else the stored, else "pt-BR". */
export function chooseLanguage(
  answer: Language | null,
  current: string | null | undefined,
  stored: string | null,
): Language {
  return answer ?? normaliseLanguage(current) ?? normaliseLanguage(stored) ?? "pt-BR";
}

export async function fetchUserLanguage(): Promise<Language | null> {
  return languageFromAnswer((await mainApi.get("/user-language", { timeout: LANGUAGE_TIMEOUT_MS })).data);
}

export async function saveUserLanguage(language: Language): Promise<void> {
  await mainApi.post("/user-language", { language });
}

/**
 * Whether the loading splash covers the app: only while the first answer is on its way.
 * Offline, paused, answered, failed or not asked at all, the app shows.
 */
export function splashVisible(state: {
  enabled: boolean;
  online: boolean;
  status: "pending" | "success" | "error";
  fetchStatus: "fetching" | "paused" | "idle";
}): boolean {
  return state.enabled && state.online && state.status === "pending" && state.fetchStatus === "fetching";
}
