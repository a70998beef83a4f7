import { useTranslation } from "react-i18next";
import { changeLanguage } from "../../core/i18n/i18n";
import { normaliseLanguage, type Language } from "../../core/i18n/language";

export type { Language };

/** The interface language and a setter that loads and switches to another one. */
export function useLanguage(): { language: Language; setLanguage: (lang: Language) => void } {
  const { i18n } = useTranslation();
  return {
    language: normaliseLanguage(i18n.language) ?? "pt-BR",
    setLanguage: (lang) => void changeLanguage(lang),
  };
}
