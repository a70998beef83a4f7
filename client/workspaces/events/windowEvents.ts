/** The card window events the board raises and listens to. */
type Detail = Record<string, unknown>;

export const CARD_WINDOW_EVENTS = [
  "card-updated",
  "cards-batch-updated",
  "card-created-remote",
  "card-moved-remote",
  "card-deleted",
  "card-deleted-failed",
  "card-moved-environment",
] as const;
export type CardWindowEvent = (typeof CARD_WINDOW_EVENTS)[number];

export function emitCardEvent(name: CardWindowEvent, detail: Detail | unknown[]): void {
  window.dispatchEvent(new CustomEvent(name, { detail }));
}

export function onCardEvent(name: CardWindowEvent, handler: (detail: unknown) => void): () => void {
  const listener = (event: Event) => handler((event as CustomEvent<unknown>).detail);
  window.addEventListener(name, listener);
  return () => window.removeEventListener(name, listener);
}
