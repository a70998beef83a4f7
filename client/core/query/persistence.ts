import { createAsyncStoragePersister } from "@tanstack/query-async-storage-persister";
import type { Query, QueryClient } from "@tanstack/react-query";
import {
  persistQueryClientRestore,
  persistQueryClientSave,
  type AsyncStorage,
  type PersistedClient,
  type Persister,
} from "@tanstack/react-query-persist-client";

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
  // A saved set-up status goes stale the moment a step is taken: an old copy would send a
  // finished workspace back to its set-up after a reload.
  "onboarding",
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

/**
 * The buster a saved copy carries: the format version and its owner (the signed-in user's
 * id). A copy saved by someone else does not match and is dropped instead of restored.
 */
export const ownerBuster = (owner: string) => `${PERSIST_BUSTER}:${owner}`;

/**
 * The async-storage persister over a key-value store (IndexedDB through idb-keyval in the
 * app), saving the latest state at most once per `throttleMs`.
 * `removeClient` waits for a save already being written and only then deletes; a save that
 * was handed over before it but not yet written is dropped, so a save begun before sign-out
 * cannot bring the old cache back.
 */
export function createCachePersister(store: KeyValueStore, throttleMs = PERSIST_THROTTLE_MS): Persister {
  let generation = 0;
  const handedIn = new WeakMap<PersistedClient, number>();
  let serializedIn = -1;
  let writing: Promise<void> = Promise.resolve();

  const storage: AsyncStorage = {
    async getItem(key) {
      const value = await store.get(key);
      return typeof value === "string" ? value : null;
    },
    setItem(key, value) {
      // sign-out happened between serializing and writing
      if (serializedIn !== generation) return Promise.resolve();
      const written = store.set(key, value);
      writing = written.catch(() => undefined);
      return written;
    },
    removeItem: (key) => store.del(key),
  };

  const persister = createAsyncStoragePersister({
    storage,
    key: PERSIST_KEY,
    throttleTime: throttleMs,
    serialize(client) {
      // a save handed over before the last removal is not written: throwing ends this attempt
      if (handedIn.get(client) !== generation) throw new Error("cache removed since this save");
      serializedIn = generation;
      return JSON.stringify(client);
    },
  });

  return {
    persistClient(client) {
      handedIn.set(client, generation);
      return persister.persistClient(client);
    },
    async restoreClient() {
      try {
        return await persister.restoreClient();
      } catch {
        return undefined; // unreadable copy: start empty
      }
    },
    async removeClient() {
      generation++;
      await writing;
      try {
        await persister.removeClient();
      } catch {
        // nothing saved or storage refused
      }
    },
  };
}

interface CacheOptions {
  queryClient: QueryClient;
  persister: Persister;
  /** The signed-in user's id, or null. */
  owner: () => string | null;
}

/** Saves the cache tagged with its owner; nothing is saved while nobody is signed in. */
export async function saveOwnedCache({ queryClient, persister, owner }: CacheOptions): Promise<void> {
  const by = owner();
  if (by === null) return;
  await persistQueryClientSave({
    queryClient,
    persister,
    buster: ownerBuster(by),
    dehydrateOptions: { shouldDehydrateQuery },
  });
}

/**
 * Restores the copy saved by the signed-in user, younger than a day. Another owner's copy, an
 * older format or an expired copy is deleted instead.
 */
export async function restoreOwnedCache({ queryClient, persister, owner }: CacheOptions): Promise<void> {
  const by = owner();
  await persistQueryClientRestore({
    queryClient,
    persister,
    maxAge: PERSIST_MAX_AGE,
    // nobody signed in: no copy matches, so whatever is saved is dropped
    buster: by === null ? "" : ownerBuster(by),
  });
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
