import { lazy, type ComponentType } from "react";
import { SESSION_KEYS, readText, writeText } from "../shared/storage";
import { shouldReloadForChunk } from "./routeRules";

/**
 * Loads a screen's code on first use. When the code cannot be fetched (a new version
 * replaced the old chunks, for example) the page reloads, at most once per 10 seconds.
 */
export async function loadOrReload<T>(load: () => Promise<T>): Promise<T> {
  try {
    return await load();
  } catch (error) {
    const now = Date.now();
    if (!shouldReloadForChunk(now, readText("session", SESSION_KEYS.lastChunkReload))) throw error;
    writeText("session", SESSION_KEYS.lastChunkReload, String(now));
    window.location.reload();
    return new Promise<T>(() => undefined);
  }
}

/** A lazily loaded named export. */
// eslint-disable-next-line @typescript-eslint/no-explicit-any -- any props: each screen declares its own
type AnyComponent = ComponentType<any>;

export function lazyNamed<M extends Record<K, AnyComponent>, K extends string>(
  load: () => Promise<M>,
  name: K,
) {
  return lazy<M[K]>(async () => ({ default: (await loadOrReload(load))[name] }));
}
