import { useTranslation } from "react-i18next";
import { changeLanguage } from "../core/i18n/i18n";
import { SUPPORTED_LANGUAGES, normaliseLanguage, type Language } from "../core/i18n/language";

const LABELS: Record<Language, { long: string; short: string }> = {
  "pt-BR": { long: "Português (BR)", short: "PT" },
  en: { long: "English", short: "EN" },
};

/** A compact selector between the two interface languages. */
export function LanguageSwitcher() {
  const { i18n, t } = useTranslation();
  const current = normaliseLanguage(i18n.language) ?? "pt-BR";
  return (
    <label className="inline-flex items-center gap-2 text-sm">
      <span className="sr-only">{t("language_switcher_label")}</span>
      <select
        className="rounded-md border border-zinc-300 bg-transparent px-2 py-1 dark:border-zinc-700"
        value={current}
        onChange={(event) => void changeLanguage(event.target.value as Language)}
      >
        {SUPPORTED_LANGUAGES.map((language) => (
          <option key={language} value={language} className="text-zinc-900">
            {LABELS[language].long}
          </option>
        ))}
      </select>
    </label>
  );
}
