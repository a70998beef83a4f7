/** Whether the titlebar's back and forward buttons have somewhere to go. */
export function navFlags(index: number, length: number): { back: boolean; forward: boolean } {
  return { back: index > 0, forward: index < length - 1 };
}

/** The router's position in the session history (react-router keeps it as `idx`). */
export function historyIndex(state: unknown): number {
  const idx = state && typeof state === "object" ? (state as { idx?: unknown }).idx : undefined;
  return typeof idx === "number" && Number.isInteger(idx) && idx >= 0 ? idx : 0;
}
