import { mainApi } from "@/core/api/instances";
import { themeFromAnswer, type ThemeChoice } from "./theme";

export const THEME_QUERY_KEY = ["theme"] as const;
export const THEME_FRESH_MS = 5 * 60_000;

export async function fetchUserTheme(): Promise<ThemeChoice> {
  return themeFromAnswer((await mainApi.get("/user-theme")).data);
}

/** Saves a chosen theme on the server; a failure leaves the local choice as it is. */
export function saveUserTheme(theme: ThemeChoice): void {
  mainApi.post("/user-theme", { theme }).catch(() => undefined);
}
