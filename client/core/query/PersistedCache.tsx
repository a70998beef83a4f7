import { PersistQueryClientProvider } from "@tanstack/react-query-persist-client";
import type { ReactNode } from "react";
import { cachePersister } from "./cacheStore";
import { PERSIST_BUSTER, PERSIST_MAX_AGE, shouldDehydrateQuery } from "./persistence";
import { queryClient } from "./queryClient";

/**
 * The saved copy is at most a second behind the cache, so after a quick reload it can
 * predate the last change. Restored answers are therefore shown at once but count as stale:
 * each is fetched again when a screen first uses it.
 */
const revalidateRestored = () => queryClient.invalidateQueries({ refetchType: "none" });

/** The query cache, restored from its saved copy before the first query runs. */
export function PersistedCache({ children }: { children: ReactNode }) {
  return (
    <PersistQueryClientProvider
      client={queryClient}
      persistOptions={{
        persister: cachePersister,
        maxAge: PERSIST_MAX_AGE,
        buster: PERSIST_BUSTER,
        dehydrateOptions: { shouldDehydrateQuery },
      }}
      onSuccess={revalidateRestored}
    >
      {children}
    </PersistQueryClientProvider>
  );
}
