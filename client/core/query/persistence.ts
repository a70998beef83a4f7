import type { Query, QueryClient } from "@tanstack/react-query";
import type { PersistedClient, Persister } from "@tanstack/react-query-persist-client";

export const PERSIST_KEY = "kvor-rq-cache";
export const PERSIST_BUSTER = "v2";
export const PERSIST_MAX_AGE = 86_400_000;
export const PERSIST_THROTTLE_MS = 1000;

/**
 * Key fragments never written to disk. The first group is data always loaded fresh
 * (chats, notes, boards, cards); the second keeps secrets and staff-only data off the
 * disk: webhook addresses, pairing codes, payment methods, form secrets, tokens and the
 * admin console's lists.
 */
export const EXCLUDED_KEY_FRAGMENTS = [
  "chat",
  "message",
  "notification",
  "note",
  "carddata",
  "checklist",
  "subtask",
  "comment",
  "attachment",
  "pipeline-cards",
  "pipelines-cards",
  "environment-board",
  "webhook",
  "pairing",
  "payment-method",
  "payment_method",
  "paymentmethod",
  "secret",
  "token",
  "admin",
];

/** True when a query key may be saved: its lower-cased JSON text holds no excluded fragment. */
export function isPersistableKey(queryKey: readonly unknown[]): boolean {
  let text: string;
  try {
    text = JSON.stringify(queryKey).toLowerCase();
  } catch {
    return false;
  }
  return !EXCLUDED_KEY_FRAGMENTS.some((fragment) => text.includes(fragment));
}

/** Saved entries: a successful fetch under a persistable key. */
export const shouldDehydrateQuery = (query: Pick<Query, "state" | "queryKey">) =>
  query.state.status === "success" && isPersistableKey(query.queryKey);

export interface KeyValueStore {
  get(key: string): Promise<unknown>;
  set(key: string, value: unknown): Promise<void>;
  del(key: string): Promise<void>;
}

interface OwnedClient {
  owner: string | null;
  client: PersistedClient;
}

/**
 * A persister over a key-value store (IndexedDB through idb-keyval in the app).
 * Saves at most once per `throttleMs` with the latest state. The copy is tagged with
 * its owner (the signed-in user's id); nothing is saved while nobody is signed in, and a
 * copy of another owner is not restored.
 * `removeClient` drops any pending save, waits for a save already being written, and
 * only then deletes, so a save begun before sign-out cannot bring the old cache back.
 */
export function createThrottledPersister(
  store: KeyValueStore,
  owner: () => string | null,
  throttleMs = PERSIST_THROTTLE_MS,
) {
  let pending: PersistedClient | null = null;
  let timer: ReturnType<typeof setTimeout> | null = null;
  let writing: Promise<void> = Promise.resolve();
  let generation = 0;

  const write = () => {
    timer = null;
    const client = pending;
    pending = null;
    const by = owner();
    // nobody signed in: there is nothing of anyone's to keep
    if (!client || by === null) return;
    const startedIn = generation;
    writing = writing.then(async () => {
      if (startedIn !== generation) return; // sign-out happened while this save waited
      try {
        await store.set(PERSIST_KEY, { owner: by, client } satisfies OwnedClient);
      } catch {
        // a failed save is ignored
      }
    });
  };

  const persister: Persister & { flush(): Promise<void> } = {
    persistClient(client) {
      pending = client;
      timer ??= setTimeout(write, throttleMs);
    },
    async restoreClient() {
      try {
        const saved = (await store.get(PERSIST_KEY)) as OwnedClient | undefined;
        if (!saved || typeof saved !== "object" || !("client" in saved)) return undefined;
        if (saved.owner !== owner()) return undefined;
        return saved.client;
      } catch {
        return undefined;
      }
    },
    async removeClient() {
      generation++;
      if (timer !== null) clearTimeout(timer);
      timer = null;
      pending = null;
      await writing;
      try {
        await store.del(PERSIST_KEY);
      } catch {
        // nothing saved or storage refused
      }
    },
    async flush() {
      if (timer !== null) {
        clearTimeout(timer);
        write();
      }
      await writing;
    },
  };
  return persister;
}

/** Cache events that change what would be saved. */
const SAVED_CHANGES = new Set(["added", "removed", "updated"]);

/**
 * Calls `save` once, `delayMs` after the first change to the query or mutation cache, however
 * many changes follow meanwhile; returns the unsubscribe, which drops a pending call.
 * Building the saved copy walks the whole cache, so it is done once per burst of changes (a
 * card drop fires several), never inside the burst itself.
 */
export function saveAfterChanges(client: QueryClient, save: () => void, delayMs = PERSIST_THROTTLE_MS) {
  let timer: ReturnType<typeof setTimeout> | null = null;
  const changed = (event: { type: string }) => {
    if (timer !== null || !SAVED_CHANGES.has(event.type)) return;
    timer = setTimeout(() => {
      timer = null;
      save();
    }, delayMs);
  };
  const unsubscribeQueries = client.getQueryCache().subscribe(changed);
  const unsubscribeMutations = client.getMutationCache().subscribe(changed);
  return () => {
    if (timer !== null) clearTimeout(timer);
    timer = null;
    unsubscribeQueries();
    unsubscribeMutations();
  };
}
