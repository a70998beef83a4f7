import { normaliseLanguage } from "@/core/i18n/language";
import { isHandheld, isThemeChoice, type ThemeChoice } from "../theme/theme";
import type { Language } from "@/core/i18n/language";

export type PreferenceChange = { type: "theme"; value: ThemeChoice } | { type: "language"; value: Language };

/**
 * Reads a `user.preference.updated` payload: a theme change (not taken on phones and
 * tablets, which keep their own) or a language change; null for anything else.
 */
export function readPreferenceChange(payload: unknown, userAgent: string): PreferenceChange | null {
  if (payload === null || typeof payload !== "object") return null;
  const record = payload as Record<string, unknown>;
  const data = (record.data && typeof record.data === "object" ? record.data : record) as Record<
    string,
    unknown
  >;
  if (data.type === "theme") {
    if (!isThemeChoice(data.value) || isHandheld(userAgent)) return null;
    return { type: "theme", value: data.value };
  }
  if (data.type === "language" && typeof data.value === "string") {
    const language = normaliseLanguage(data.value.replace(/_/g, "-"));
    return language ? { type: "language", value: language } : null;
  }
  return null;
}
