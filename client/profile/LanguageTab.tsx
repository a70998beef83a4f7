import { useQueryClient } from "@tanstack/react-query";
import { useId, useState } from "react";
import { useTranslation } from "react-i18next";
import { toast } from "../ui/toast";
import { LANGUAGE_QUERY_KEY, saveUserLanguage } from "../core/frame/language/server";
import { changeLanguage } from "../core/i18n/i18n";
import type { Language } from "../core/i18n/language";
import { languageChoice } from "./language";
import { Button } from "../ui/Button";
import { inputClass } from "../ui/Field";

/**
 * The account's language: saved on the server first; only then does the interface switch
 * (and store it), so a refused save changes nothing.
 */
export function LanguageTab() {
  const { t, i18n } = useTranslation();
  const queryClient = useQueryClient();
  const id = useId();
  const server = queryClient.getQueryData<string | null>(LANGUAGE_QUERY_KEY);
  const [value, setValue] = useState<Language>(() => languageChoice(server ?? i18n.language));
  const [busy, setBusy] = useState(false);

  const submit = async () => {
    setBusy(true);
    try {
      await saveUserLanguage(value);
    } catch {
      setBusy(false);
      return;
    }
    await changeLanguage(value);
    queryClient.setQueryData(LANGUAGE_QUERY_KEY, value);
    toast.success(t("language_changed_successfully"));
    void queryClient.invalidateQueries({ queryKey: LANGUAGE_QUERY_KEY });
    setBusy(false);
  };

  return (
    <section aria-labelledby={`${id}-title`} className="flex max-w-md flex-col gap-4">
      <div>
        <h3 id={`${id}-title`} className="font-semibold">
          {t("language_text")}
        </h3>
        <p className="text-sm text-zinc-600 dark:text-zinc-400">{t("choose_default_language")}</p>
      </div>
      <label htmlFor={`${id}-select`} className="text-sm font-medium">
        {t("select_language_text")}
      </label>
      <select
        id={`${id}-select`}
        value={value}
        onChange={(event) => setValue(languageChoice(event.target.value))}
        className={inputClass}
      >
        <option value="pt-BR" lang="pt-BR">
          {t("portuguese_text")}
        </option>
        <option value="en" lang="en">
          {t("english_text")}
        </option>
      </select>
      <div>
        <Button type="button" busy={busy} onClick={() => void submit()}>
          {t("select_text")}
        </Button>
      </div>
    </section>
  );
}
