import type { Language } from "../core/i18n/language";

/** "en" for any English spelling, else "pt-BR". */
export function languageChoice(language: string | null | undefined): Language {
  return language?.toLowerCase().startsWith("en") ? "en" : "pt-BR";
}
