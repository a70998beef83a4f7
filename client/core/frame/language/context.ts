import { useSyncExternalStore } from "react";
import type { Language } from "@/core/i18n/language";

let langUser: Language = "pt-BR";
const listeners = new Set<() => void>();

/** Records the user's language as the server last answered it. */
export function setLangUser(language: Language): void {
  if (language === langUser) return;
  langUser = language;
  listeners.forEach((listener) => listener());
}

const subscribe = (listener: () => void) => {
  listeners.add(listener);
  return () => listeners.delete(listener);
};

/** `langUser`: the user's language from the server, else "pt-BR". */
export function useLanguageContext(): { langUser: Language } {
  return { langUser: useSyncExternalStore(subscribe, () => langUser) };
}
