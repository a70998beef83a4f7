export const sleep = (ms: number) => new Promise<void>((resolve) => setTimeout(resolve, ms));

/**
 * Calls `attempt` up to `times` times, `delayMs` apart, until it returns a value other
 * than undefined; a thrown error counts as a miss. Gives undefined after the last miss.
 * Stops early when the signal is aborted.
 */
export async function retryUntil<T>(
  attempt: (index: number) => Promise<T | undefined> | T | undefined,
  times: number,
  delayMs: number,
  signal?: AbortSignal,
): Promise<T | undefined> {
  for (let index = 0; index < times; index++) {
    if (signal?.aborted) return undefined;
    try {
      const value = await attempt(index);
      if (value !== undefined) return value;
    } catch {
      // a miss
    }
    if (index < times - 1) await sleep(delayMs);
  }
  return undefined;
}

/**
 * A per-key debounced action: each `schedule(key, value)` restarts that key's timer;
 * when it fires, `run(key, value)` receives the last value. Other keys are independent.
 */
export function keyedDebounce<V>(delayMs: number, run: (key: string, value: V) => void) {
  const timers = new Map<string, ReturnType<typeof setTimeout>>();
  return {
    schedule(key: string, value: V) {
      const previous = timers.get(key);
      if (previous !== undefined) clearTimeout(previous);
      timers.set(
        key,
        setTimeout(() => {
          timers.delete(key);
          run(key, value);
        }, delayMs),
      );
    },
    pending: () => timers.size > 0,
    cancelAll() {
      for (const timer of timers.values()) clearTimeout(timer);
      timers.clear();
    },
  };
}
