import { useEffect } from "react";
import { changeLanguage } from "@/core/i18n/i18n";
import { LANGUAGE_STORAGE_KEY, normaliseLanguage } from "@/core/i18n/language";

/** Choices made in the installation's other windows, on every route. */
export function LanguageStorageSync() {
  useEffect(() => {
    const onStorage = (event: StorageEvent) => {
      if (event.key !== LANGUAGE_STORAGE_KEY) return;
      const language = normaliseLanguage(event.newValue);
      if (language) void changeLanguage(language);
    };
    window.addEventListener("storage", onStorage);
    return () => window.removeEventListener("storage", onStorage);
  }, []);
  return null;
}
