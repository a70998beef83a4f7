import { IsRestoringProvider, QueryClientProvider } from "@tanstack/react-query";
import { useEffect, useRef, useState, type ReactNode } from "react";
import { cachePersister, signedInUserId } from "./cacheStore";
import { restoreOwnedCache, saveAfterChanges, saveOwnedCache } from "./persistence";
import { queryClient } from "./queryClient";

const options = { queryClient, persister: cachePersister, owner: signedInUserId };

/**
 * The saved copy is about a second behind the cache, so after a quick reload it can
 * predate the last change. Restored answers are therefore shown at once but count as stale:
 * each is fetched again when a screen first uses it.
 */
const revalidateRestored = () => queryClient.invalidateQueries({ refetchType: "none" });

const save = () => {
  saveOwnedCache(options).catch(() => {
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
    restoreOwnedCache(options)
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
