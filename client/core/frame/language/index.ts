import { QueryClientContext } from "@tanstack/react-query";
import { useCallback, useContext } from "react";
import { useTranslation } from "react-i18next";
import { useAuth } from "@/core/auth/AuthProvider";
import { changeLanguage } from "@/core/i18n/i18n";
import { normaliseLanguage, type Language } from "@/core/i18n/language";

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
  // the sign-in screen's switcher runs before the query cache is loaded; signed out, it needs none
  const queryClient = useContext(QueryClientContext);
  const setLanguage = useCallback(
    (lang: Language) => {
      const language = normaliseLanguage(lang);
      if (!language) return;
      void changeLanguage(language);
      if (!isAuthenticated || !queryClient) return;
      // signed in, the server's language sync has already loaded this module
      void import("./server").then(({ LANGUAGE_QUERY_KEY, saveUserLanguage }) => {
        queryClient.setQueryData(LANGUAGE_QUERY_KEY, language);
        return saveUserLanguage(language)
          .catch(() => undefined)
          .finally(() => void queryClient.invalidateQueries({ queryKey: LANGUAGE_QUERY_KEY }));
      });
    },
    [isAuthenticated, queryClient],
  );
  return { language: normaliseLanguage(i18n.language) ?? "pt-BR", setLanguage };
}
