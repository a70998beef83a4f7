/**
 * The guided set-up's steps and the rules that move between them: which steps an enterprise
 * has, which one the server's stage points at, where the layout sends a path, which steps
 * count as done and which ones the step list lets the user open.
 */
import type { OnboardingStatus } from "./api";

export type StepKey =
  "welcome" | "usage_type" | "update_enterprise" | "invite_member" | "create_environment" | "plan" | "tips";

export type StatusField = "update_enterprise" | "invite_member" | "create_environment" | "plan";

export interface Step {
  key: StepKey;
  path: string;
  field: StatusField | null;
  /** Once here, the steps before can no longer be opened. */
  noGoingBack?: true;
}

export const STEPS: readonly Step[] = [
  { key: "welcome", path: "welcome", field: null },
  { key: "usage_type", path: "usage-type", field: "update_enterprise" },
  { key: "update_enterprise", path: "enterprise", field: "update_enterprise" },
  { key: "invite_member", path: "invite", field: "invite_member" },
  { key: "create_environment", path: "environment", field: "create_environment" },
  { key: "plan", path: "plan", field: "plan" },
  { key: "tips", path: "tips", field: null, noGoingBack: true },
];

export const stepPath = (key: StepKey) => `/onboarding/${STEPS.find((step) => step.key === key)?.path ?? ""}`;

const STAGE_STEP: Record<string, StepKey> = {
  update_enterprise: "usage_type",
  invite_member: "invite_member",
  create_environment: "create_environment",
  plan: "plan",
  completed: "tips",
};

/** The server's stage: `next_stage`, else `onboarding.stage`, else "completed" once only completion is pending. */
export function stageOf(status: OnboardingStatus): string | null {
  return (
    status.next_stage ?? status.onboarding?.stage ?? (status.completed === "pending" ? "completed" : null)
  );
}

export function targetStep(stage: string | null): StepKey {
  return (stage !== null && STAGE_STEP[stage]) || "welcome";
}

/** The steps of this enterprise: a step whose status field is "ignore" is left out. */
export function activeSteps(status: OnboardingStatus | null | undefined): Step[] {
  if (!status) return [...STEPS];
  return STEPS.filter((step) => step.field === null || status[step.field] !== "ignore");
}

/** The step a path under `/onboarding/` names, when it names one. */
export function stepOfPath(pathname: string): StepKey | null {
  const rest = pathname.replace(/\/+$/, "").split("/");
  if (rest.length !== 3 || rest[1] !== "onboarding") return null;
  return STEPS.find((step) => step.path === rest[2])?.key ?? null;
}

export interface Placement {
  /** The step the server's status asks for. */
  target: StepKey;
  /** Where the window should go, or null to stay. */
  redirect: string | null;
  /** The index (in the active steps) the user has reached. */
  highest: number;
}

/**
 * Where a status sends the window: the step to show is the welcome while the sign-up's
 * welcome flag is set, else the target. A path that names no step or a step after the target
 * is sent there; so is a step before it, on the first status only (later statuses let the
 * user go back).
 */
export function placement(input: {
  status: OnboardingStatus;
  pathname: string;
  showWelcome: boolean;
  firstStatus: boolean;
}): Placement {
  const steps = activeSteps(input.status);
  const indexOf = (key: StepKey | null) => steps.findIndex((step) => step.key === key);
  let target = targetStep(stageOf(input.status));
  if (indexOf(target) < 0) target = steps[steps.length - 1]?.key ?? "tips";
  const show: StepKey = input.showWelcome ? "welcome" : target;
  const current = indexOf(stepOfPath(input.pathname));
  const targetIndex = indexOf(target);
  const move = current < 0 || current > targetIndex || (input.firstStatus && current < targetIndex);
  const redirect = move && stepPath(show) !== input.pathname.replace(/\/+$/, "") ? stepPath(show) : null;
  return { target, redirect, highest: targetIndex };
}

/** Every step before the highest reached one, and every step the server marks "completed". */
export function completedKeys(steps: Step[], highest: number, status: OnboardingStatus | null | undefined) {
  return steps
    .filter((step, index) => index < highest || (step.field !== null && status?.[step.field] === "completed"))
    .map((step) => step.key);
}

/**
 * Whether the step list lets the user open step `index`: not the current one, already
 * reached, and no "no going back" step between it and where the user stands.
 */
export function isClickable(steps: Step[], index: number, current: number, highest: number): boolean {
  if (index === current || index > highest || index < 0) return false;
  return !steps.some((step, at) => step.noGoingBack && at > index && at <= current);
}

/** Whether "back" is offered: not on the first step, never from the last one. */
export function canGoBack(steps: Step[], current: number): boolean {
  return current > 0 && !steps[current]?.noGoingBack;
}
