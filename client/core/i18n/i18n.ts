import i18next from "i18next";
import { initReactI18next } from "react-i18next";
// the start-up checks one shape only: zod's tree-shakable build keeps the rest of zod out of it
import { z } from "zod/mini";
import {
  FALLBACK_LANGUAGE,
  LANGUAGE_STORAGE_KEY,
  SUPPORTED_LANGUAGES,
  detectLanguage,
  type Language,
} from "./language";

import { setServerUnreachable } from "../frame/offline/online";
import { STARTUP_TEXTS } from "./startupTexts";

const TABLE_TIMEOUT_MS = 8000;
const RETRY_FIRST_MS = 2000;
const RETRY_MAX_MS = 30_000;

/** A table request that got no answer at all (as opposed to an HTTP error). */
class UnansweredError extends Error {}

/**
 * Loads a translation table. The code is checked against the supported list first, so a
 * value from a cookie or the server never reaches the asset path.
 */
/** A translation table: texts by key, with a few nested groups. */
type TranslationTable = { [key: string]: string | TranslationTable };
const translationTableSchema: z.ZodMiniType<TranslationTable> = z.lazy(() =>
  z.record(z.string(), z.union([z.string(), translationTableSchema])),
);

async function loadTable(language: Language): Promise<TranslationTable> {
  if (!(SUPPORTED_LANGUAGES as readonly string[]).includes(language))
    throw new Error(`unsupported language ${language.slice(0, 16)}`);
  const controller = new AbortController();
  const timer = setTimeout(() => controller.abort(), TABLE_TIMEOUT_MS);
  let response: Response;
  try {
    response = await fetch(`/locales/${language}/translation.json`, { signal: controller.signal });
  } catch {
    throw new UnansweredError(`translation table ${language}: no answer`);
  } finally {
    clearTimeout(timer);
  }
  if (!response.ok) throw new Error(`translation table ${language}: HTTP ${response.status}`);
  const table = translationTableSchema.safeParse(await response.json());
  if (!table.success) throw new Error(`translation table ${language}: not a table of texts`);
  return table.data;
}

/** The fallback chain: Portuguese first (the default), then English for keys Portuguese lacks. */
export const FALLBACK_CHAIN: Language[] = [FALLBACK_LANGUAGE, "en"];

/**
 * Keeps asking for the tables that failed, with a growing pause (and at once when the
 * browser comes back online), until each has loaded; the screen then re-renders in its
 * own language.
 */
function retryTables(missing: Language[]): void {
  let pending = [...missing];
  let delay = RETRY_FIRST_MS;
  let timer: ReturnType<typeof setTimeout> | undefined;
  const attempt = async () => {
    timer = undefined;
    const results = await Promise.allSettled(pending.map(loadTable));
    const loaded: Language[] = [];
    results.forEach((result, index) => {
      const language = pending[index];
      if (language && result.status === "fulfilled") {
        i18next.addResourceBundle(language, "translation", result.value, true, true);
        loaded.push(language);
      }
    });
    pending = pending.filter((language) => !loaded.includes(language));
    setServerUnreachable(results.some((r) => r.status === "rejected" && r.reason instanceof UnansweredError));
    if (loaded.length > 0) void i18next.changeLanguage(i18next.language);
    if (pending.length === 0) {
      window.removeEventListener("online", now);
      return;
    }
    delay = Math.min(delay * 2, RETRY_MAX_MS);
    timer = setTimeout(() => void attempt(), delay);
  };
  const now = () => {
    if (timer === undefined) return;
    clearTimeout(timer);
    void attempt();
  };
  window.addEventListener("online", now);
  timer = setTimeout(() => void attempt(), delay);
}

/**
 * Loads the detected language's table (and the fallback's) and starts i18next. Never
 * fails: a table that does not load leaves the other language (or the keys) in its place
 * and is asked for again in the background.
 */
export async function startI18n(): Promise<typeof i18next> {
  const language = detectLanguage({
    stored: safeRead(() => localStorage.getItem(LANGUAGE_STORAGE_KEY)),
    cookie: safeRead(() => document.cookie) ?? "",
    documentLang: document.documentElement.getAttribute("lang"),
    path: location.pathname,
    hostname: location.hostname,
  });
  safeRead(() => localStorage.setItem(LANGUAGE_STORAGE_KEY, language));
  // Both tables: a key missing from one language falls back to the other.
  const languages = [language, ...SUPPORTED_LANGUAGES.filter((l) => l !== language)];
  const results = await Promise.allSettled(languages.map(loadTable));
  const resources: Record<string, { translation: TranslationTable }> = {};
  const missing: Language[] = [];
  results.forEach((result, index) => {
    const code = languages[index];
    if (!code) return;
    if (result.status === "fulfilled") resources[code] = { translation: result.value };
    else {
      // the built-in start-up texts stand in until the table arrives
      resources[code] = { translation: { ...STARTUP_TEXTS[code] } };
      missing.push(code);
    }
  });
  await i18next.use(initReactI18next).init({
    lng: language,
    fallbackLng: FALLBACK_CHAIN,
    supportedLngs: [...SUPPORTED_LANGUAGES],
    resources,
    interpolation: { escapeValue: false },
    returnNull: false,
  });
  document.documentElement.lang = language;
  if (missing.length > 0) {
    if (results.some((r) => r.status === "rejected" && r.reason instanceof UnansweredError))
      setServerUnreachable(true);
    retryTables(missing);
  }
  return i18next;
}

/** Storage and cookies can be refused (private modes, policies); start-up goes on without them. */
function safeRead<T>(read: () => T): T | null {
  try {
    return read();
  } catch {
    return null;
  }
}

/** Switches the interface language, loading its table first when needed. */
export async function changeLanguage(language: Language): Promise<void> {
  if (i18next.language === language && document.documentElement.lang === language) {
    localStorage.setItem(LANGUAGE_STORAGE_KEY, language);
    return;
  }
  if (!i18next.hasResourceBundle(language, "translation")) {
    i18next.addResourceBundle(language, "translation", await loadTable(language));
  }
  localStorage.setItem(LANGUAGE_STORAGE_KEY, language);
  document.documentElement.lang = language;
  await i18next.changeLanguage(language);
}
