/** Small rules of the route table: the failed-chunk reload guard, legacy redirects and the staff guard. */

export const CHUNK_RELOAD_GUARD_MS = 10_000;

/** A failed screen load reloads the page unless the last such reload was under the guard time ago. */
export function shouldReloadForChunk(now: number, lastReload: string | null): boolean {
  const last = lastReload === null ? NaN : Number(lastReload);
  return !(Number.isFinite(last) && now - last >= 0 && now - last < CHUNK_RELOAD_GUARD_MS);
}

/** `…/profile/profile-enterprise/…` → `…/settings/…`, keeping the query. */
export function profileEnterpriseRedirect(pathname: string, search: string): string {
  return pathname.replace("/profile/profile-enterprise", "/settings") + search;
}

export type StaffDecision = "wait" | "leave" | "deny" | "allow";

/**
 * What the staff guard does: wait until the enterprise and a role fetched since the guard
 * appeared are known; a failed role query without data leaves for the enterprise's home;
 * a non-staff role is refused; staff see the route.
 */
export function staffDecision(input: {
  enterpriseKnown: boolean;
  roleFetched: boolean;
  roleError: boolean;
  hasRole: boolean;
  isStaff: boolean;
}): StaffDecision {
  if (!input.enterpriseKnown) return "wait";
  if (input.roleError && !input.hasRole) return "leave";
  if (!input.roleFetched) return "wait";
  return input.isStaff ? "allow" : "deny";
}

/** Remembers which (enterprise, path) pairs were already told "no permission", so each is told once. */
export function createToastOnce() {
  const told = new Set<string>();
  return (enterpriseUuid: string, path: string): boolean => {
    const key = `${enterpriseUuid}\n${path}`;
    if (told.has(key)) return false;
    told.add(key);
    return true;
  };
}
