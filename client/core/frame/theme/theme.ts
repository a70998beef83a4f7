/** Theme choice, resolution, the force-light routes and the server answer's reading. */

export type ThemeChoice = "light" | "dark" | "system";
export type ResolvedTheme = "light" | "dark";

export const THEME_STORAGE_KEY = "theme";

export function isThemeChoice(value: unknown): value is ThemeChoice {
  return value === "light" || value === "dark" || value === "system";
}

/** The stored choice; "light" when nothing valid is stored. */
export function readStoredChoice(stored: string | null): ThemeChoice {
  return isThemeChoice(stored) ? stored : "light";
}

export function resolveTheme(choice: ThemeChoice, systemDark: boolean): ResolvedTheme {
  if (choice === "system") return systemDark ? "dark" : "light";
  return choice;
}

/** Pages always drawn in the light theme (a path equal to or starting with one of these). */
export const FORCE_LIGHT_PATHS = [
  "/login",
  "/sign-up",
  "/forgot-password",
  "/reset-password",
  "/email-verified",
  "/verify-email",
  "/onboarding",
  "/invite/",
  "/invite-ref/",
  "/form/success",
  "/admin/login",
  "/recover-enterprise/",
] as const;

export function isForceLightPath(pathname: string): boolean {
  return FORCE_LIGHT_PATHS.some((prefix) => pathname === prefix || pathname.startsWith(prefix));
}

/**
 * The theme in the server's answer: a text, or `desktop_theme`, `theme`, `message` or
 * `preferences.desktop_theme` of an object. Anything that is not a choice reads as "light".
 */
export function themeFromAnswer(answer: unknown): ThemeChoice {
  let value: unknown = answer;
  if (answer !== null && typeof answer === "object") {
    const record = answer as Record<string, unknown>;
    const preferences = record.preferences as Record<string, unknown> | undefined;
    value = record.desktop_theme ?? record.theme ?? record.message ?? preferences?.desktop_theme;
  }
  return isThemeChoice(value) ? value : "light";
}

/** Phones and tablets keep their own theme when another device changes it. */
export function isHandheld(userAgent: string): boolean {
  return /Mobi|Android|iPhone|iPad|iPod|Tablet|Silk|Kindle/i.test(userAgent);
}
