/** The frame's theme store, reachable from the older callers under their old names. */
import { startThemeStore } from "../frame/theme/store";

export { resolveTheme, type ThemeChoice } from "../frame/theme/theme";

/** Re-reads the stored theme and applies it to <html> (after sign-out, for example). */
export function applyStoredTheme(): void {
  startThemeStore();
}

/** Applies the stored theme now and follows the system preference and other windows (installed once). */
export function applyTheme(): void {
  startThemeStore();
}
