import { useQueryClient } from "@tanstack/react-query";
import { useSyncExternalStore } from "react";
import { getResolvedTheme, getThemeChoice, setThemeChoice as applyChoice, subscribeTheme } from "./store";
import type { ResolvedTheme, ThemeChoice } from "./theme";
import { THEME_QUERY_KEY, saveUserTheme } from "./server";

export type { ResolvedTheme, ThemeChoice };
export { startThemeStore } from "./store";

/**
 * The theme choice, the theme in effect, and the setter the menus use: it applies the
 * choice at once (in a view transition when offered) and saves it on the server.
 */
export function useTheme(): {
  choice: ThemeChoice;
  resolved: ResolvedTheme;
  setChoice: (choice: ThemeChoice) => void;
} {
  const choice = useSyncExternalStore(subscribeTheme, getThemeChoice);
  const resolved = useSyncExternalStore(subscribeTheme, getResolvedTheme);
  const queryClient = useQueryClient();
  return {
    choice,
    resolved,
    setChoice: (next) => {
      applyChoice(next, { animate: true });
      queryClient.setQueryData(THEME_QUERY_KEY, next);
      saveUserTheme(next);
    },
  };
}
