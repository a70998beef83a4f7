import { describe, expect, it } from "vitest";
import type { OnboardingStatus } from "./api";
import { leadsToSetUp, setUpByAnother } from "./guard";
import { activeSteps, canGoBack, completedKeys, isClickable, placement, stageOf, targetStep } from "./steps";

const status = (fields: Partial<OnboardingStatus>): OnboardingStatus => ({
  is_completed: false,
  next_stage: null,
  onboarding: null,
  completed: null,
  update_enterprise: null,
  invite_member: null,
  create_environment: null,
  plan: null,
  can_configure: null,
  ...fields,
});

describe("stage to step", () => {
  it.each([
    [{ next_stage: "update_enterprise" }, "usage_type"],
    [{ next_stage: "invite_member" }, "invite_member"],
    [{ next_stage: "create_environment" }, "create_environment"],
    [{ next_stage: "plan" }, "plan"],
    [{ next_stage: "completed" }, "tips"],
    [{ next_stage: "something_new" }, "welcome"],
    [{ onboarding: { stage: "plan" } }, "plan"],
    [{ next_stage: "invite_member", onboarding: { stage: "plan" } }, "invite_member"],
    [{ completed: "pending" }, "tips"],
    [{}, "welcome"],
  ] as const)("%j → %s", (fields, step) => {
    expect(targetStep(stageOf(status(fields)))).toBe(step);
  });
});

describe("placement of a path by the status", () => {
  it.each([
    // path, stage, welcome flag, first status → redirect
    ["/onboarding", "invite_member", false, true, "/onboarding/invite"],
    ["/onboarding/nowhere", "invite_member", false, false, "/onboarding/invite"],
    ["/onboarding/plan", "invite_member", false, false, "/onboarding/invite"],
    ["/onboarding/tips", "create_environment", false, false, "/onboarding/environment"],
    ["/onboarding/welcome", "create_environment", false, true, "/onboarding/environment"],
    ["/onboarding/welcome", "create_environment", false, false, null],
    ["/onboarding/invite", "invite_member", false, true, null],
    ["/onboarding/enterprise", "update_enterprise", false, false, "/onboarding/usage-type"],
    // the fresh sign-up's welcome shows even when the server is further
    ["/onboarding", "plan", true, true, "/onboarding/welcome"],
    ["/onboarding/welcome", "plan", true, true, null],
    ["/onboarding/tips", "completed", false, true, null],
  ] as const)(
    "%s at %s (welcome %s, first %s) → %s",
    (pathname, stage, showWelcome, firstStatus, redirect) => {
      expect(
        placement({ status: status({ next_stage: stage }), pathname, showWelcome, firstStatus }).redirect,
      ).toBe(redirect);
    },
  );

  it("an ignored step leaves the list, which renumbers", () => {
    const withoutInvite = status({ next_stage: "create_environment", invite_member: "ignore" });
    const keys = activeSteps(withoutInvite).map((step) => step.key);
    expect(keys).toEqual([
      "welcome",
      "usage_type",
      "update_enterprise",
      "create_environment",
      "plan",
      "tips",
    ]);
    expect(
      placement({
        status: withoutInvite,
        pathname: "/onboarding/invite",
        showWelcome: false,
        firstStatus: false,
      }),
    ).toEqual({ target: "create_environment", redirect: "/onboarding/environment", highest: 3 });
    expect(activeSteps(null)).toHaveLength(7);
  });
});

describe("step list", () => {
  const steps = activeSteps(status({}));
  it("done steps are the ones before the highest reached, plus those the server marks", () => {
    expect(completedKeys(steps, 3, status({ create_environment: "completed" }))).toEqual([
      "welcome",
      "usage_type",
      "update_enterprise",
      "create_environment",
    ]);
    expect(completedKeys(steps, 0, status({}))).toEqual([]);
  });

  it.each([
    // index, current, highest → clickable
    [0, 3, 3, true],
    [3, 3, 3, false], // the current one
    [4, 2, 3, false], // not reached yet
    [3, 1, 3, true], // went back: reached steps ahead stay open
    [2, 6, 6, false], // nothing before "Pronto!" once there
    [6, 6, 6, false],
    [-1, 2, 3, false],
  ])("step %i from %i (highest %i) → %s", (index, current, highest, clickable) => {
    expect(isClickable(steps, index, current, highest)).toBe(clickable);
  });

  it.each([
    [0, false],
    [1, true],
    [5, true],
    [6, false],
  ])("back from %i → %s", (current, allowed) => {
    expect(canGoBack(steps, current)).toBe(allowed);
  });
});

describe("the frame's set-up guard", () => {
  it.each([
    ["the owner of an unfinished set-up", status({ can_configure: true }), "/c/x", false, true],
    ["an older server that does not say who configures", status({}), "/", false, true],
    ["another member of an unfinished set-up", status({ can_configure: false }), "/c/x", false, false],
    ["a finished set-up", status({ is_completed: true, can_configure: true }), "/c/x", false, false],
    ["the workspace list", status({ can_configure: true }), "/manage-enterprises", false, false],
    ["the celebration due", status({ can_configure: true }), "/c/x", true, false],
    ["no status yet", undefined, "/c/x", false, false],
  ] as const)("%s", (_, given, pathname, celebrating, leads) => {
    expect(leadsToSetUp(given, pathname, celebrating)).toBe(leads);
  });
  it("tells only the other members that the set-up is under way", () => {
    expect(setUpByAnother(status({ can_configure: false }))).toBe(true);
    expect(setUpByAnother(status({ can_configure: true }))).toBe(false);
    expect(setUpByAnother(status({ can_configure: false, is_completed: true }))).toBe(false);
  });
});
