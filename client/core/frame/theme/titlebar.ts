/** Keeps the desktop title bar's colour in step with the page's theme. */

export interface TitlebarColor {
  r: number;
  g: number;
  b: number;
  dark: boolean;
}

/** Reads "rgb(1, 2, 3)", "rgba(…)", "#abc" or "#aabbcc"; null for anything else. */
export function parseColor(text: string): { r: number; g: number; b: number } | null {
  const value = text.trim().toLowerCase();
  const rgb = /^rgba?\(\s*([\d.]+)[\s,]+([\d.]+)[\s,]+([\d.]+)/.exec(value);
  if (rgb) {
    const [r = NaN, g = NaN, b = NaN] = [rgb[1], rgb[2], rgb[3]].map((n) => Math.round(Number(n)));
    return [r, g, b].every((n) => Number.isFinite(n) && n >= 0 && n <= 255) ? { r, g, b } : null;
  }
  const hex = /^#([0-9a-f]{3}|[0-9a-f]{6})$/.exec(value)?.[1];
  if (!hex) return null;
  const full = hex.length === 3 ? hex.replace(/./g, "$&$&") : hex;
  return {
    r: parseInt(full.slice(0, 2), 16),
    g: parseInt(full.slice(2, 4), 16),
    b: parseInt(full.slice(4, 6), 16),
  };
}

export interface TitlebarSyncDeps {
  requestFrame: (callback: () => void) => unknown;
  /** The computed `--titlebar-color` text and the root's classes at the time of the frame. */
  read: () => { color: string; classes: DOMTokenList | string[] };
  send: (color: TitlebarColor) => void;
}

/**
 * Returns `schedule()`: any number of calls within one animation frame send the colour
 * once, read when the frame runs. Unreadable colours are skipped.
 */
export function createTitlebarSync(deps: TitlebarSyncDeps): () => void {
  let pending = false;
  return () => {
    if (pending) return;
    pending = true;
    deps.requestFrame(() => {
      pending = false;
      const { color, classes } = deps.read();
      const rgb = parseColor(color);
      if (!rgb) return;
      const list = Array.from(classes);
      deps.send({ ...rgb, dark: list.includes("dark") && !list.includes("force-light") });
    });
  };
}
