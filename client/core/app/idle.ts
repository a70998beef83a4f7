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

// The first screen counts as shown once no loading placeholder is on the page for a frame,
// or at the latest this long after the first wait began (a placeholder that stays, such as a
// screen waiting on a server that does not answer, must not hold back the rest for ever).
const FIRST_SCREEN_MAX_MS = 4000;
let placeholders = 0;
let shown = false;
let deadline: ReturnType<typeof setTimeout> | null = null;
const waiting = new Set<() => void>();

function markShown(): void {
  if (shown) return;
  shown = true;
  if (deadline !== null) clearTimeout(deadline);
  for (const run of [...waiting]) run();
  waiting.clear();
}

function checkShown(): void {
  if (shown) return;
  deadline ??= setTimeout(markShown, FIRST_SCREEN_MAX_MS);
  requestAnimationFrame(() => {
    if (placeholders === 0) markShown();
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

/** Runs `start` once the first screen is shown (at once if it already is); returns a cancel function. */
function onceShown(start: () => void, cancelStarted: () => void): () => void {
  if (shown) start();
  else {
    waiting.add(start);
    checkShown();
  }
  return () => {
    waiting.delete(start);
    cancelStarted();
  };
}

/**
 * Runs `work` when the browser is first idle after the first screen was shown (no loading
 * placeholder left), so code that screen does not need is fetched after it is painted.
 */
export function afterFirstScreen(work: () => void): () => void {
  let cancelIdle: (() => void) | null = null;
  return onceShown(
    () => {
      cancelIdle = whenIdle(work);
    },
    () => cancelIdle?.(),
  );
}

/**
 * Runs `work` right after the frame that shows the first screen, without waiting for the
 * browser to be idle: for work that should not be put off by a busy page, such as opening
 * the push connection.
 */
export function whenFirstScreenPainted(work: () => void): () => void {
  let timer: ReturnType<typeof setTimeout> | null = null;
  return onceShown(
    () => {
      // the first screen's frame is being drawn: a task queued now runs after it is painted
      timer = setTimeout(work, 0);
    },
    () => {
      if (timer !== null) clearTimeout(timer);
    },
  );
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
