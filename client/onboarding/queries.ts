import { useQuery, type QueryClient } from "@tanstack/react-query";
import { useSyncExternalStore } from "react";
import { SESSION_KEYS, readText } from "@/core/shared/storage";
import { fetchOnboardingStatus, findEnterprise, type OnboardingStatus } from "./api";

export const onboardingStatusKey = (enterpriseId: number | undefined) =>
  ["onboarding-status", enterpriseId] as const;

/**
 * The set-up status of an enterprise. It changes only through the steps, which put the
 * server's new status into the cache, so focus and reconnects do not refetch it (a late
 * answer would move the user back while a step is saving).
 */
export function useOnboardingStatus(enterprise: { id: number; uuid: string } | null | undefined) {
  return useQuery({
    queryKey: onboardingStatusKey(enterprise?.id),
    queryFn: () => fetchOnboardingStatus(enterprise?.uuid ?? ""),
    enabled: !!enterprise,
    staleTime: 60_000,
    refetchOnWindowFocus: false,
    refetchOnReconnect: false,
  });
}

export function putStatus(
  client: QueryClient,
  enterpriseId: number,
  status: OnboardingStatus | null | undefined,
) {
  if (status) client.setQueryData(onboardingStatusKey(enterpriseId), status);
}

// ---- the celebration flag of this window ---------------------------------------------------

const CELEBRATE_EVENT = "kvor:onboarding-celebrate";
const listeners = new Set<() => void>();

function subscribe(listener: () => void) {
  listeners.add(listener);
  window.addEventListener(CELEBRATE_EVENT, listener);
  return () => {
    listeners.delete(listener);
    window.removeEventListener(CELEBRATE_EVENT, listener);
  };
}

/** Tells this window's readers that `onboarding_celebrate` changed. */
export function celebrationChanged() {
  window.dispatchEvent(new Event(CELEBRATE_EVENT));
}

export function useCelebrating(): boolean {
  return useSyncExternalStore(
    subscribe,
    () => readText("session", SESSION_KEYS.onboardingCelebrate) === "true",
    () => false,
  );
}

// ---- navigate when ready -------------------------------------------------------------------

export const READY_TRIES = 5;
export const READY_DELAY_MS = 700;

/**
 * Waits until the server serves the enterprise (up to five tries, 700 ms apart) and goes to
 * its home; after the last miss it goes there anyway.
 */
export async function navigateWhenReady(
  uuid: string,
  go: (path: string) => void,
  deps: { find?: typeof findEnterprise; wait?: (ms: number) => Promise<void> } = {},
): Promise<void> {
  const find = deps.find ?? findEnterprise;
  const wait = deps.wait ?? ((ms: number) => new Promise<void>((resolve) => setTimeout(resolve, ms)));
  for (let attempt = 1; attempt <= READY_TRIES; attempt += 1) {
    if (await find(uuid)) break;
    if (attempt < READY_TRIES) await wait(READY_DELAY_MS);
  }
  go(`/c/${encodeURIComponent(uuid)}`);
}
