/** What the celebration's "Começar a usar" leads to, from the completion answer or its error. */

export type CompletionOutcome =
  | { kind: "done"; legacyPlan: boolean }
  /** Refused for lack of a plan: back to the plan step with the new failure count. */
  | { kind: "plan"; failures: number }
  /** Refused a second time: give up with the support message. */
  | { kind: "support" }
  /** Any other failure: the celebration stays so the user can try again. */
  | { kind: "retry" };

export const MAX_PLAN_REFUSALS = 2;

function requiresPlan(value: unknown): boolean {
  if (!value || typeof value !== "object") return false;
  const record = value as { requires_plan?: unknown; data?: unknown };
  if (record.requires_plan === true) return true;
  const data = record.data;
  return !!data && typeof data === "object" && (data as { requires_plan?: unknown }).requires_plan === true;
}

/** The body of a failed request, when it has one. */
function errorBody(error: unknown): unknown {
  if (!error || typeof error !== "object") return null;
  const withResponse = error as { response?: { data?: unknown }; data?: unknown };
  return withResponse.response?.data ?? withResponse.data ?? null;
}

export function completionOutcome(
  result: { answer: unknown } | { error: unknown },
  failuresSoFar: number,
): CompletionOutcome {
  const body = "answer" in result ? result.answer : errorBody(result.error);
  if (requiresPlan(body)) {
    const failures = Math.max(0, failuresSoFar) + 1;
    return failures >= MAX_PLAN_REFUSALS ? { kind: "support" } : { kind: "plan", failures };
  }
  if ("error" in result) return { kind: "retry" };
  const answer = result.answer as { legacy_plan_auto_assigned?: unknown } | null;
  return { kind: "done", legacyPlan: answer?.legacy_plan_auto_assigned === true };
}

/** The stored failure count; anything unreadable counts as none. */
export function parseFailures(stored: string | null): number {
  const value = Number(stored);
  return Number.isInteger(value) && value > 0 ? value : 0;
}
