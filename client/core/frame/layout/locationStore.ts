import { useSyncExternalStore } from "react";

/**
 * The current path and query, and a navigation function, published from the router so
 * that the frame and the sidebar read only what they need (the section, for example)
 * and are not re-rendered by every route change.
 */
let current = {
  pathname: typeof window === "undefined" ? "/" : window.location.pathname,
  search: typeof window === "undefined" ? "" : window.location.search,
};
const listeners = new Set<() => void>();

export function publishLocation(pathname: string, search: string): void {
  if (pathname === current.pathname && search === current.search) return;
  current = { pathname, search };
  listeners.forEach((listener) => listener());
}

export const currentLocation = () => current;

/** Calls the listener after every change of the location; returns the function that stops it. */
export function subscribeLocation(listener: () => void): () => void {
  listeners.add(listener);
  return () => listeners.delete(listener);
}

/** A value derived from the current location; re-renders only when that value changes. */
export function useLocationValue<T extends string | number | boolean | null>(
  select: (pathname: string, search: string) => T,
): T {
  return useSyncExternalStore(subscribeLocation, () => select(current.pathname, current.search));
}

export type Navigate = (to: string | number, options?: { replace?: boolean }) => void;

let navigator: Navigate = (to) => {
  if (typeof to === "string") window.location.assign(to);
  else window.history.go(to);
};

export function setNavigator(next: Navigate): void {
  navigator = next;
}

/** Navigates inside the page (a path, or a number of steps in the history). */
export const navigateTo: Navigate = (to, options) => navigator(to, options);
