/**
 * Screens with unsaved work (autosaving editors, drafts) register a flush here so that an
 * update that restarts the app writes that work first.
 */
const flushers = new Set<() => unknown>();

export function registerPendingSave(flush: () => unknown): () => void {
  flushers.add(flush);
  return () => flushers.delete(flush);
}

/** Runs every registered flush; gives up waiting after `timeoutMs` so a stuck one cannot block the update. */
export async function flushPendingSaves(timeoutMs = 5000): Promise<void> {
  const all = Promise.allSettled([...flushers].map((flush) => Promise.resolve().then(flush)));
  let timer: ReturnType<typeof setTimeout> | undefined;
  const timeout = new Promise<void>((resolve) => {
    timer = setTimeout(resolve, timeoutMs);
  });
  await Promise.race([all, timeout]);
  clearTimeout(timer);
}
