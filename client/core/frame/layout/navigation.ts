/** Whether the titlebar's back and forward buttons have somewhere to go. */
export function navFlags(index: number, length: number): { back: boolean; forward: boolean } {
  return { back: index > 0, forward: index < length - 1 };
}

/** The router's position in the session history (react-router keeps it as `idx`). */
export function historyIndex(state: unknown): number {
  const idx = state && typeof state === "object" ? (state as { idx?: unknown }).idx : undefined;
  return typeof idx === "number" && Number.isInteger(idx) && idx >= 0 ? idx : 0;
}

/**
 * The length of the page's own history after a navigation: a push drops the entries
 * ahead of it; going back or forward, or replacing, keeps them. (The window's history
 * length also counts the entries of earlier documents, so it cannot tell what lies ahead.)
 */
export function nextHistoryLength(length: number, action: "PUSH" | "POP" | "REPLACE", index: number): number {
  return action === "PUSH" ? index + 1 : Math.max(length, index + 1);
}
