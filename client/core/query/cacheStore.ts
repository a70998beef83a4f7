import { del, get, set } from "idb-keyval";
import { LOCAL_KEYS, readJson } from "../shared/storage";
import { createCachePersister } from "./persistence";
import { queryClient } from "./queryClient";

/** The signed-in user's id as the saved copy's owner, or null. */
export function signedInUserId(): string | null {
  const user = readJson("local", LOCAL_KEYS.user);
  if (user && typeof user === "object" && "id" in user) {
    const id = user.id;
    if (typeof id === "number" || typeof id === "string") return String(id);
  }
  return null;
}

/** IndexedDB `keyval-store` / `keyval` (idb-keyval's default store), key `kvor-rq-cache`. */
// The cache is already saved once per burst of changes (see PersistedCache): the persister
// only coalesces saves handed to it within one task.
export const cachePersister = createCachePersister({ get, set, del }, 0);

/** Empties the cache in memory first, then drops pending saves and deletes the saved copy. */
export async function clearQueryCache(): Promise<void> {
  await queryClient.cancelQueries();
  queryClient.clear();
  await cachePersister.removeClient();
}
