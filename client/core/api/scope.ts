import { SESSION_KEYS, storedUuid } from "../shared/storage";
import { isUuidV1to5 } from "../shared/uuid";
import { decodeRouteValue } from "../shared/paths";

export interface RequestScope {
  enterpriseUuid: string | null;
  environmentUuid: string | null;
}

const ROUTE_SCOPE = /(?:^|\/)c\/([^/]+)(?:\/e\/([^/]+))?/;

/**
 * The (enterprise, environment) pair of a request: from the route `/c/<e>/e/<v>/...`
 * (the enterprise part only when it is a v1–5 uuid; the environment part as is), else
 * from the window's stored selections.
 */
export function deriveScope(
  routePath: string,
  stored: { enterprise: string | null; environment: string | null },
): RequestScope {
  const match = ROUTE_SCOPE.exec(routePath);
  const routeEnterprise = match?.[1] !== undefined ? decodeRouteValue(match[1]) : null;
  const routeEnvironment = match?.[2] !== undefined ? decodeRouteValue(match[2]) : null;
  return {
    enterpriseUuid:
      routeEnterprise !== null && isUuidV1to5(routeEnterprise) ? routeEnterprise : stored.enterprise,
    environmentUuid: routeEnvironment ?? stored.environment,
  };
}

export function storedSelections() {
  return {
    enterprise: storedUuid("session", SESSION_KEYS.selectedEnterprise),
    environment: storedUuid("session", SESSION_KEYS.selectedEnvironment),
  };
}

const EXACT_EXCEPTIONS = new Set([
  "/auth",
  "/auth/authenticated",
  "/user",
  "/user-language",
  "/users/last-enterprise",
  "/users/verify-currents",
]);
const ENJOY_BY_MAIL = /(?:^|\/)enterprise\/enjoy-by-mail\/[^/]+$/;

/** The request path as resolved against the base URL (a leading "/" replaces the base path). */
export function resolvedPath(path: string, baseUrl: string): string {
  try {
    return new URL(path, baseUrl.endsWith("/") ? baseUrl : `${baseUrl}/`).pathname;
  } catch {
    return path.split("?")[0] ?? path;
  }
}

/** True when a request to this path never carries the scope headers. */
export function isScopeException(path: string, baseUrl: string): boolean {
  const resolved = resolvedPath(path, baseUrl);
  if (EXACT_EXCEPTIONS.has(resolved)) return true;
  if (ENJOY_BY_MAIL.test(resolved)) return true;
  return (
    resolved.endsWith("/enterprise/accept-invite-by-uuid") ||
    resolved.endsWith("/enterprise/accept-invite-by-uuid/")
  );
}
