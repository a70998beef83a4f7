import { MutationCache, QueryCache, QueryClient } from "@tanstack/react-query";
import { isApiError, statusOf } from "../api/errors";
import { reportFailure } from "../api/report";

/**
 * Errors not reported here: transport errors the API client already reported, and the
 * plain ServiceError objects (not Error instances) that service wrappers throw.
 */
export function shouldReportCacheError(error: unknown): boolean {
  if (isApiError(error) && error.reported) return false;
  if (error !== null && typeof error === "object" && !(error instanceof Error)) {
    if ("status" in error || "message" in error || "error" in error) return false;
  }
  return true;
}

function safeJson(value: unknown): string {
  try {
    const text = JSON.stringify(value) as string | undefined;
    return text ?? "";
  } catch {
    return "[unserialisable]";
  }
}

/** Queries retry once after about a second, except after a 4xx answer, which a retry cannot fix. */
export function retryOnce(failureCount: number, error: unknown): boolean {
  const status = statusOf(error);
  if (status !== null && status >= 400 && status < 500) return false;
  return failureCount < 1;
}

export function createAppQueryClient(): QueryClient {
  return new QueryClient({
    queryCache: new QueryCache({
      onError: (error, query) => {
        if (!shouldReportCacheError(error)) return;
        reportFailure(error, {
          tags: { source: "query-cache", kind: "query" },
          context: { queryKey: safeJson(query.queryKey) },
          fingerprint: ["query-cache", "query", safeJson(query.queryKey)],
        });
      },
    }),
    mutationCache: new MutationCache({
      onError: (error, _variables, _context, mutation) => {
        if (!shouldReportCacheError(error)) return;
        const key = safeJson(mutation.options.mutationKey ?? null);
        reportFailure(error, {
          tags: { source: "query-cache", kind: "mutation" },
          context: { mutationKey: key },
          fingerprint: ["query-cache", "mutation", key],
        });
      },
    }),
    defaultOptions: {
      queries: {
        refetchOnWindowFocus: false,
        retry: retryOnce,
        retryDelay: 1000,
        gcTime: 86_400_000,
        staleTime: 0,
        refetchOnMount: true,
        refetchOnReconnect: true,
      },
      mutations: { retry: 0 },
    },
  });
}

/** The one cache of the page. */
export const queryClient = createAppQueryClient();
