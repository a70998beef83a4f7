import type { OnboardingStatus } from "./api";

/**
 * Whether a signed-in route gives way to the set-up: while the enterprise's set-up is
 * unfinished and this user is the one who runs it (its other members use the workspace
 * meanwhile), except on the workspace list and while the celebration is due.
 */
export function leadsToSetUp(
  status: OnboardingStatus | undefined,
  pathname: string,
  celebrating: boolean,
): boolean {
  if (!status || status.is_completed || celebrating) return false;
  if (pathname.startsWith("/manage-enterprises")) return false;
  return status.can_configure !== false;
}

/** A member who does not run the set-up sees that it is under way (and may use the workspace). */
export function setUpByAnother(status: OnboardingStatus | undefined): boolean {
  return !!status && !status.is_completed && status.can_configure === false;
}
