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

/** Applies the stored theme to <html> now and whenever the system preference changes. */
export function applyTheme(): void {
  const media = window.matchMedia("(prefers-color-scheme: dark)");
  const apply = () =>
    document.documentElement.classList.toggle("dark", resolveTheme(storedChoice(), media.matches) === "dark");
  apply();
  media.addEventListener("change", apply);
}
