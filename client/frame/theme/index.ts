import { useSyncExternalStore } from "react";
import { resolveTheme, type ThemeChoice } from "../../core/app/theme";

export type { ThemeChoice };

function storedChoice(): ThemeChoice {
  const value = localStorage.getItem("theme");
  return value === "light" || value === "dark" ? value : "system";
}

const listeners = new Set<() => void>();
function subscribe(listener: () => void): () => void {
  listeners.add(listener);
  return () => listeners.delete(listener);
}

/** The theme choice, the theme in effect, and a setter that applies and stores a new choice. */
export function useTheme(): {
  choice: ThemeChoice;
  resolved: "light" | "dark";
  setChoice: (choice: ThemeChoice) => void;
} {
  const choice = useSyncExternalStore(subscribe, storedChoice);
  const systemDark =
    typeof window.matchMedia === "function" && window.matchMedia("(prefers-color-scheme: dark)").matches;
  return {
    choice,
    resolved: resolveTheme(choice, systemDark),
    setChoice: (next) => {
      localStorage.setItem("theme", next);
      document.documentElement.classList.toggle("dark", resolveTheme(next, systemDark) === "dark");
      listeners.forEach((l) => l());
    },
  };
}
