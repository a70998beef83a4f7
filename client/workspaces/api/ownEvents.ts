/**
 * Write answers that number this window's own workspace events (`event_seqs`). The server
 * sends those events to every other window but not back to this one; the event stream
 * listens here so that they count as applied instead of looking like a gap.
 */
type Listener = (answer: unknown) => void;

const listeners = new Set<Listener>();

export function onOwnEvents(listener: Listener): () => void {
  listeners.add(listener);
  return () => listeners.delete(listener);
}

export function announceOwnEvents(answer: unknown): void {
  if (answer === null || typeof answer !== "object" || !("event_seqs" in answer)) return;
  for (const listener of listeners) listener(answer);
}
