import { useQueryClient } from "@tanstack/react-query";
import { useCallback } from "react";
import { useTranslation } from "react-i18next";
import { useAuth } from "@/core/auth/AuthProvider";
import { changeLanguage } from "@/core/i18n/i18n";
import { normaliseLanguage, type Language } from "@/core/i18n/language";
import { LANGUAGE_QUERY_KEY, saveUserLanguage } from "./server";

export type { Language };
export { useLanguageContext } from "./context";

/**
 * The interface language and the setter every switcher uses: switches at once, stores
 * `uiLanguage`, and for a signed-in user saves it on the server (failures ignored), then
 * refreshes the server's copy.
 */
export function useLanguage(): { language: Language; setLanguage: (lang: Language) => void } {
  const { i18n } = useTranslation();
  const { isAuthenticated } = useAuth();
  const queryClient = useQueryClient();
  const setLanguage = useCallback(
    (lang: Language) => {
      const language = normaliseLanguage(lang);
      if (!language) return;
      void changeLanguage(language);
      if (!isAuthenticated) return;
      queryClient.setQueryData(LANGUAGE_QUERY_KEY, language);
      saveUserLanguage(language)
        .catch(() => undefined)
        .finally(() => void queryClient.invalidateQueries({ queryKey: LANGUAGE_QUERY_KEY }));
    },
    [isAuthenticated, queryClient],
  );
  return { language: normaliseLanguage(i18n.language) ?? "pt-BR", setLanguage };
}
