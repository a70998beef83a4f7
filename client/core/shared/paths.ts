/**
 * Internal path helpers: the safe-path check used for every redirect target taken from
 * a URL (sign-in `redirect`, `/open?to=`, deep links, link interception) and a route
 * builder that percent-encodes its parameters.
 */

/**
 * Returns the path when it is a same-origin path ("/..." but not "//..." or "/\\..."),
 * after removing tabs and line breaks (which browsers drop from URLs) and trimming;
 * otherwise null.
 */
export function toSafeInternalPath(value: string | null | undefined): string | null {
  if (typeof value !== "string") return null;
  const cleaned = value.replace(/[\t\n\r]/g, "").trim();
  if (!cleaned.startsWith("/")) return null;
  const second = cleaned.charAt(1);
  if (second === "/" || second === "\\") return null;
  return cleaned;
}

/** The safe internal path, or the fallback ("/" unless given). */
export function safeInternalPathOr(value: string | null | undefined, fallback = "/"): string {
  return toSafeInternalPath(value) ?? fallback;
}

/**
 * Decodes one percent-encoded route value ("%C3%A9" → "é"). A malformed escape
 * ("%zz", a cut "%E0%A4%A") keeps the raw text instead of throwing, so an address typed
 * or pasted by hand can never take a screen down.
 */
export function decodeRouteValue(value: string): string {
  try {
    return decodeURIComponent(value);
  } catch {
    return value;
  }
}

type PathParams = Record<string, string | number>;

/**
 * Fills a route pattern's `:name` parameters with percent-encoded values, so that a
 * value holding "/", "?" or "#" cannot change the path's shape. A missing parameter
 * is an error, not an empty segment.
 */
export function buildPath(
  pattern: string,
  params: PathParams = {},
  query?: Record<string, string | number | null | undefined>,
): string {
  const path = pattern.replace(/:([A-Za-z_][A-Za-z0-9_]*)/g, (_, name: string) => {
    const value = params[name];
    if (value === undefined || String(value) === "") throw new Error(`route parameter ${name} missing`);
    return encodeURIComponent(String(value));
  });
  if (!query) return path;
  const search = new URLSearchParams();
  for (const [key, value] of Object.entries(query)) {
    if (value !== null && value !== undefined && value !== "") search.set(key, String(value));
  }
  const text = search.toString();
  return text ? `${path}?${text}` : path;
}

/** Routes used across the client, built with encoded parameters. */
export const paths = {
  home: () => "/",
  login: (redirect?: string) => buildPath("/login", {}, { redirect }),
  enterprise: (uuid: string) => buildPath("/c/:uuid", { uuid }),
  environment: (enterpriseUuid: string, environmentUuid: string) =>
    buildPath("/c/:e/e/:v/k", { e: enterpriseUuid, v: environmentUuid }),
  onboarding: () => "/onboarding",
  onboardingPlan: () => "/onboarding/plan",
  planSettings: (uuid: string) => buildPath("/c/:uuid/settings/transactions", { uuid }, { subTab: "plan" }),
  connectionInvite: (uuid: string) => buildPath("/connection-invite/:uuid", { uuid }),
  signUp: (query?: Record<string, string | undefined>) => buildPath("/sign-up", {}, query),
  verifyEmail: () => "/verify-email",
};

/** The signed-out redirect: `/login?redirect=<path+query>`, plain `/login` from `/` and `/login`. */
export function signedOutRedirect(pathname: string, search: string): string {
  if (pathname === "/" || pathname === "/login") return "/login";
  return `/login?redirect=${encodeURIComponent(pathname + search)}`;
}
