import { useEffect, useLayoutEffect, useState, type ReactNode } from "react";

/** Runs `work` once the browser is idle after the current frame; returns a cancel function. */
export function whenIdle(work: () => void): () => void {
  if (typeof window.requestIdleCallback === "function") {
    const id = window.requestIdleCallback(work, { timeout: 3000 });
    return () => window.cancelIdleCallback(id);
  }
  const id = window.setTimeout(work, 1000);
  return () => window.clearTimeout(id);
}

// The first screen counts as shown once no loading placeholder is on the page for a frame.
let placeholders = 0;
let shown = false;
const waiting = new Set<() => void>();

function checkShown(): void {
  if (shown) return;
  requestAnimationFrame(() => {
    if (shown || placeholders > 0) return;
    shown = true;
    for (const run of [...waiting]) run();
    waiting.clear();
  });
}

/** Marks the calling component (a loading placeholder) as holding up the first screen. */
export function useHoldsFirstScreen(): void {
  useLayoutEffect(() => {
    placeholders += 1;
    return () => {
      placeholders -= 1;
      if (placeholders === 0) checkShown();
    };
  }, []);
}

/**
 * Runs `work` when the browser is first idle after the first screen was shown (no loading
 * placeholder left), so code that screen does not need is fetched after it is painted.
 */
export function afterFirstScreen(work: () => void): () => void {
  let cancelIdle: (() => void) | null = null;
  const start = () => {
    cancelIdle = whenIdle(work);
  };
  if (shown) start();
  else {
    waiting.add(start);
    checkShown();
  }
  return () => {
    waiting.delete(start);
    cancelIdle?.();
  };
}

/** False until `afterFirstScreen` would run: for components whose code can load later. */
export function useAfterFirstScreen(): boolean {
  const [ready, setReady] = useState(false);
  useEffect(() => (ready ? undefined : afterFirstScreen(() => setReady(true))), [ready]);
  return ready;
}

/** A loading placeholder (a Suspense fallback) that holds up the first screen while shown. */
export function FirstScreenPlaceholder({ children }: { children: ReactNode }) {
  useHoldsFirstScreen();
  return children;
}
