import { useTranslation } from "react-i18next";
import { SUPPORTED_LANGUAGES, type Language } from "../core/i18n/language";
import { useLanguage } from "../core/frame/language";

const LABELS: Record<Language, { long: string; short: string }> = {
  "pt-BR": { long: "Português (BR)", short: "PT" },
  en: { long: "English", short: "EN" },
};

/** A compact selector between the two interface languages. */
export function LanguageSwitcher() {
  const { t } = useTranslation();
  const { language: current, setLanguage } = useLanguage();
  return (
    <label className="inline-flex items-center gap-2 text-sm">
      <span className="sr-only">{t("language_switcher_label")}</span>
      <select
        className="rounded-md border border-zinc-300 bg-transparent px-2 py-1 dark:border-zinc-700"
        value={current}
        onChange={(event) => setLanguage(event.target.value as Language)}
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
