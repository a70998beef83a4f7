import { IsRestoringProvider, QueryClientProvider } from "@tanstack/react-query";
import {
  persistQueryClientRestore,
  persistQueryClientSave,
  type PersistQueryClientOptions,
} from "@tanstack/react-query-persist-client";
import { useEffect, useRef, useState, type ReactNode } from "react";
import { cachePersister } from "./cacheStore";
import { PERSIST_BUSTER, PERSIST_MAX_AGE, saveAfterChanges, shouldDehydrateQuery } from "./persistence";
import { queryClient } from "./queryClient";

const options: PersistQueryClientOptions = {
  // The persist package is typed against its own copy of the query core: same class, other declaration.
  queryClient: queryClient as unknown as PersistQueryClientOptions["queryClient"],
  persister: cachePersister,
  maxAge: PERSIST_MAX_AGE,
  buster: PERSIST_BUSTER,
  dehydrateOptions: { shouldDehydrateQuery },
};

/**
 * The saved copy is about a second behind the cache, so after a quick reload it can
 * predate the last change. Restored answers are therefore shown at once but count as stale:
 * each is fetched again when a screen first uses it.
 */
const revalidateRestored = () => queryClient.invalidateQueries({ refetchType: "none" });

const save = () => {
  persistQueryClientSave(options).catch(() => {
    // a failed save is ignored: the next change saves again
  });
};

/**
 * The query cache, restored from its saved copy before the first query runs (queries wait
 * while restoring), then saved a second after each burst of changes.
 */
export function PersistedCache({ children }: { children: ReactNode }) {
  const [isRestoring, setIsRestoring] = useState(true);
  const restoreStarted = useRef(false);

  useEffect(() => {
    if (restoreStarted.current) return;
    restoreStarted.current = true;
    persistQueryClientRestore(options)
      .then(revalidateRestored)
      .catch(() => undefined)
      .finally(() => setIsRestoring(false));
  }, []);

  useEffect(() => (isRestoring ? undefined : saveAfterChanges(queryClient, save)), [isRestoring]);

  return (
    <QueryClientProvider client={queryClient}>
      <IsRestoringProvider value={isRestoring}>{children}</IsRestoringProvider>
    </QueryClientProvider>
  );
}
