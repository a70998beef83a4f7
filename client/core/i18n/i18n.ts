import i18next from "i18next";
import { initReactI18next } from "react-i18next";
import {
  FALLBACK_LANGUAGE,
  LANGUAGE_STORAGE_KEY,
  SUPPORTED_LANGUAGES,
  detectLanguage,
  type Language,
} from "./language";

/**
 * Loads a translation table. The code is checked against the supported list first, so a
 * value from a cookie or the server never reaches the asset path.
 */
async function loadTable(language: Language): Promise<Record<string, unknown>> {
  if (!(SUPPORTED_LANGUAGES as readonly string[]).includes(language))
    throw new Error(`unsupported language ${language.slice(0, 16)}`);
  const response = await fetch(`/locales/${language}/translation.json`);
  if (!response.ok) throw new Error(`translation table ${language}: HTTP ${response.status}`);
  return (await response.json()) as Record<string, unknown>;
}

/** The fallback chain: Portuguese first (the default), then English for keys Portuguese lacks. */
export const FALLBACK_CHAIN: Language[] = [FALLBACK_LANGUAGE, "en"];

/** Loads the detected language's table (and the fallback's) and starts i18next. */
export async function startI18n(): Promise<typeof i18next> {
  const language = detectLanguage({
    stored: localStorage.getItem(LANGUAGE_STORAGE_KEY),
    cookie: document.cookie,
    documentLang: document.documentElement.getAttribute("lang"),
    path: location.pathname,
    hostname: location.hostname,
  });
  localStorage.setItem(LANGUAGE_STORAGE_KEY, language);
  // Both tables: a key missing from one language falls back to the other.
  const languages = [language, ...SUPPORTED_LANGUAGES.filter((l) => l !== language)];
  const tables = await Promise.all(
    languages.map(async (l) => [l, { translation: await loadTable(l) }] as const),
  );
  await i18next.use(initReactI18next).init({
    lng: language,
    fallbackLng: FALLBACK_CHAIN,
    supportedLngs: [...SUPPORTED_LANGUAGES],
    resources: Object.fromEntries(tables),
    interpolation: { escapeValue: false },
    returnNull: false,
  });
  document.documentElement.lang = language;
  return i18next;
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
