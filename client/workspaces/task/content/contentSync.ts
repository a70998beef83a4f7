/**
 * When the task content is saved and when a value from the server replaces what the editor
 * shows:
 *  - a change is saved 500 ms after the last one, and at once when the editor loses focus;
 *  - a value coming back that this editor sent itself is ignored;
 *  - an empty value while the editor holds content is ignored (an empty answer is not taken
 *    for a deliberate clear that arrived from elsewhere);
 *  - any other new value cancels the pending save and reloads the editor with it.
 */
export interface ContentSyncOptions {
  save: (serialised: string) => Promise<void>;
  delay?: number;
  isEmpty: (serialised: string) => boolean;
  setTimer?: (fn: () => void, ms: number) => unknown;
  clearTimer?: (handle: unknown) => void;
}

export type RemoteOutcome = "ignored" | "reload";

export function createContentSync(options: ContentSyncOptions) {
  const delay = options.delay ?? 500;
  const setTimer = options.setTimer ?? ((fn, ms) => setTimeout(fn, ms));
  const clearTimer =
    options.clearTimer ?? ((handle) => clearTimeout(handle as ReturnType<typeof setTimeout>));
  let shown: string | null = null; // what the editor holds
  let draft: string | null = null; // a change not yet sent
  let timer: unknown = null;
  const sent = new Set<string>(); // values this editor sent, recognised when they echo back
  let saving = 0;

  const cancel = () => {
    if (timer !== null) clearTimer(timer);
    timer = null;
    draft = null;
  };

  const flush = async () => {
    if (timer !== null) clearTimer(timer);
    timer = null;
    if (draft === null) return;
    const value = draft;
    draft = null;
    sent.add(value);
    if (sent.size > 20) sent.delete(sent.values().next().value as string);
    saving += 1;
    try {
      await options.save(value);
    } finally {
      saving -= 1;
    }
  };

  return {
    /** The editor starts from (or was reloaded with) this value. */
    load(value: string) {
      cancel();
      shown = value;
    },
    /** The user changed the content. */
    edit(value: string) {
      if (value === shown && draft === null) return;
      shown = value;
      draft = value;
      if (timer !== null) clearTimer(timer);
      timer = setTimer(() => void flush(), delay);
    },
    /** Focus left the editor: save now. */
    flush,
    /** A value from the server (an answer or another user's change). */
    remote(value: string): RemoteOutcome {
      if (value === shown || sent.has(value)) return "ignored";
      if (options.isEmpty(value) && shown !== null && !options.isEmpty(shown)) return "ignored";
      cancel();
      shown = value;
      return "reload";
    },
    /** A save is waiting or running (leaving the page asks first). */
    busy: () => draft !== null || saving > 0,
    dispose: cancel,
  };
}
