import i18next from "i18next";
import { initReactI18next } from "react-i18next";
import {
  FALLBACK_LANGUAGE,
  LANGUAGE_STORAGE_KEY,
  SUPPORTED_LANGUAGES,
  detectLanguage,
  type Language,
} from "./language";

async function loadTable(language: Language): Promise<Record<string, unknown>> {
  const response = await fetch(`/locales/${language}/translation.json`);
  if (!response.ok) throw new Error(`translation table ${language}: HTTP ${response.status}`);
  return (await response.json()) as Record<string, unknown>;
}

/** Loads the detected language's table (and the fallback's) and starts i18next. */
export async function startI18n(): Promise<typeof i18next> {
  const language = detectLanguage({
    stored: localStorage.getItem(LANGUAGE_STORAGE_KEY),
    cookie: document.cookie,
    documentLang: null,
    path: location.pathname,
    hostname: location.hostname,
  });
  localStorage.setItem(LANGUAGE_STORAGE_KEY, language);
  const languages = language === FALLBACK_LANGUAGE ? [language] : [language, FALLBACK_LANGUAGE];
  const tables = await Promise.all(
    languages.map(async (l) => [l, { translation: await loadTable(l) }] as const),
  );
  await i18next.use(initReactI18next).init({
    lng: language,
    fallbackLng: FALLBACK_LANGUAGE,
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
  if (!i18next.hasResourceBundle(language, "translation")) {
    i18next.addResourceBundle(language, "translation", await loadTable(language));
  }
  localStorage.setItem(LANGUAGE_STORAGE_KEY, language);
  document.documentElement.lang = language;
  await i18next.changeLanguage(language);
}
