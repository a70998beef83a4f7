import "./theme.css";
import {
  THEME_STORAGE_KEY,
  readStoredChoice,
  resolveTheme,
  type ResolvedTheme,
  type ThemeChoice,
} from "./theme";

const darkQuery = (): MediaQueryList | null =>
  typeof window.matchMedia === "function" ? window.matchMedia("(prefers-color-scheme: dark)") : null;

const prefersReducedMotion = () =>
  typeof window.matchMedia === "function" && window.matchMedia("(prefers-reduced-motion: reduce)").matches;

function readStorage(): ThemeChoice {
  try {
    return readStoredChoice(localStorage.getItem(THEME_STORAGE_KEY));
  } catch {
    return "light";
  }
}

let choice: ThemeChoice = readStorage();
const listeners = new Set<() => void>();
const notify = () => listeners.forEach((listener) => listener());

export const getThemeChoice = (): ThemeChoice => choice;
export const getResolvedTheme = (): ResolvedTheme => resolveTheme(choice, darkQuery()?.matches ?? false);

export function subscribeTheme(listener: () => void): () => void {
  listeners.add(listener);
  return () => listeners.delete(listener);
}

/** Writes the resolved theme as a class on <html> with transitions switched off meanwhile. */
export function applyResolvedTheme(): void {
  const root = document.documentElement;
  const resolved = getResolvedTheme();
  const pause = document.createElement("style");
  pause.textContent = "*,*::before,*::after{transition:none!important}";
  document.head.appendChild(pause);
  root.classList.toggle("dark", resolved === "dark");
  root.classList.toggle("light", resolved === "light");
  getComputedStyle(root).getPropertyValue("color"); // flush styles before transitions come back
  const restore = () => pause.remove();
  if (typeof requestAnimationFrame === "function") requestAnimationFrame(restore);
  else restore();
}

/**
 * Makes `next` the theme: stores it (unless it came from storage), applies it, inside a
 * view transition when asked, offered and motion is welcome, and tells the subscribers.
 */
export function setThemeChoice(
  next: ThemeChoice,
  options: { animate?: boolean; store?: boolean } = {},
): void {
  const changed = next !== choice;
  choice = next;
  if (options.store !== false) {
    try {
      localStorage.setItem(THEME_STORAGE_KEY, next);
    } catch {
      // storage unavailable: the choice lasts for this page
    }
  }
  const doc = document as Document & { startViewTransition?: (update: () => void) => unknown };
  if (options.animate && typeof doc.startViewTransition === "function" && !prefersReducedMotion()) {
    doc.startViewTransition(applyResolvedTheme);
  } else {
    applyResolvedTheme();
  }
  if (changed) notify();
}

let started = false;

/** Applies the stored theme and follows the system preference and other windows' changes (once). */
export function startThemeStore(): void {
  choice = readStorage();
  applyResolvedTheme();
  if (started) return;
  started = true;
  darkQuery()?.addEventListener("change", () => {
    applyResolvedTheme();
    notify();
  });
  window.addEventListener("storage", (event) => {
    if (event.key !== THEME_STORAGE_KEY) return;
    setThemeChoice(readStoredChoice(event.newValue), { store: false });
  });
}
