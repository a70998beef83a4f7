import { useInfiniteQuery, type QueryClient } from "@tanstack/react-query";
import { useEffect, useState } from "react";
import { fetchOverview, type SearchTerms } from "./api";
import { nextPage } from "./overview";

export const overviewKey = (terms: SearchTerms) => ["all-enterprises-infinite", terms] as const;

/** The workspace overview, one page at a time; the next page follows the first list that has more. */
export function useOverview(terms: SearchTerms) {
  return useInfiniteQuery({
    queryKey: overviewKey(terms),
    queryFn: ({ pageParam }) => fetchOverview(pageParam, terms),
    initialPageParam: 1,
    getNextPageParam: nextPage,
  });
}

/** After an enterprise is created, deleted or restored, or an invitation is answered. */
export async function invalidateWorkspaceLists(client: QueryClient): Promise<void> {
  await Promise.all(
    ["enterprises", "all-enterprises", "all-enterprises-infinite"].map((key) =>
      client.invalidateQueries({ queryKey: [key] }),
    ),
  );
}

/** `value` once it has stayed the same for `delayMs`. */
export function useDebounced<T>(value: T, delayMs: number): T {
  const [settled, setSettled] = useState(value);
  useEffect(() => {
    const timer = setTimeout(() => setSettled(value), delayMs);
    return () => clearTimeout(timer);
  }, [value, delayMs]);
  return settled;
}
