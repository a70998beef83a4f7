import { PersistQueryClientProvider } from "@tanstack/react-query-persist-client";
import type { ReactNode } from "react";
import { cachePersister } from "./cacheStore";
import { PERSIST_BUSTER, PERSIST_MAX_AGE, shouldDehydrateQuery } from "./persistence";
import { queryClient } from "./queryClient";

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
    >
      {children}
    </PersistQueryClientProvider>
  );
}
