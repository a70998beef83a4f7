export type ThemeChoice = "light" | "dark" | "system";

/** Resolves a theme choice against the system preference. */
export function resolveTheme(choice: ThemeChoice, systemDark: boolean): "light" | "dark" {
  if (choice === "system") return systemDark ? "dark" : "light";
  return choice;
}

function storedChoice(): ThemeChoice {
  const value = localStorage.getItem("theme");
  return value === "light" || value === "dark" ? value : "system";
}

const darkQuery = (): MediaQueryList | null =>
  typeof window.matchMedia === "function" ? window.matchMedia("(prefers-color-scheme: dark)") : null;

/** Applies the stored theme to <html> once (after sign-out, for example). */
export function applyStoredTheme(): void {
  document.documentElement.classList.toggle(
    "dark",
    resolveTheme(storedChoice(), darkQuery()?.matches ?? false) === "dark",
  );
}

let following = false;

/** Applies the stored theme now and whenever the system preference changes (installed once). */
export function applyTheme(): void {
  applyStoredTheme();
  if (following) return;
  following = true;
  darkQuery()?.addEventListener("change", applyStoredTheme);
}
