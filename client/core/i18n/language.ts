import { decodeRouteValue } from "../shared/paths";

export const SUPPORTED_LANGUAGES = ["pt-BR", "en"] as const;
export type Language = (typeof SUPPORTED_LANGUAGES)[number];
export const FALLBACK_LANGUAGE: Language = "pt-BR";
export const LANGUAGE_STORAGE_KEY = "uiLanguage";

/**
 * Maps any language code ("pt_br", "en-US", "EN") to a supported language,
 * or null when it names neither.
 */
export function normaliseLanguage(code: string | null | undefined): Language | null {
  if (!code) return null;
  const lower = code.trim().replace(/_/g, "-").toLowerCase();
  if (lower === "") return null;
  if (lower.startsWith("pt")) return "pt-BR";
  if (lower.startsWith("en")) return "en";
  return null;
}

interface LanguageSources {
  stored: string | null;
  cookie: string;
  documentLang: string | null;
  path: string;
  hostname: string;
}

function fromCookie(cookie: string): string | null {
  for (const part of cookie.split(";")) {
    const [name, value] = part.trim().split("=");
    if (name === "i18next" || name === LANGUAGE_STORAGE_KEY) return decodeRouteValue(value ?? "");
  }
  return null;
}

/** Detects the first language in this order: stored choice, cookie, document, path, subdomain. */
export function detectLanguage(sources: LanguageSources): Language {
  const candidates = [
    sources.stored,
    fromCookie(sources.cookie),
    sources.documentLang,
    sources.path.split("/")[1] ?? null,
    sources.hostname.split(".").length > 2 ? (sources.hostname.split(".")[0] ?? null) : null,
  ];
  for (const candidate of candidates) {
    const language = normaliseLanguage(candidate);
    if (language) return language;
  }
  return FALLBACK_LANGUAGE;
}
