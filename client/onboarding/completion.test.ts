import { describe, expect, it } from "vitest";
import { completionOutcome, parseFailures } from "./completion";

const refusal = (body: unknown) => ({ error: { response: { status: 402, data: body } } });

describe("completion rule", () => {
  it.each([
    ["success", { answer: { is_completed: true } }, 0, { kind: "done", legacyPlan: false }],
    [
      "success with a migrated plan",
      { answer: { legacy_plan_auto_assigned: true } },
      0,
      { kind: "done", legacyPlan: true },
    ],
    ["plan asked in the answer", { answer: { requires_plan: true } }, 0, { kind: "plan", failures: 1 }],
    ["plan asked in the error", refusal({ requires_plan: true }), 0, { kind: "plan", failures: 1 }],
    ["plan asked inside data", refusal({ data: { requires_plan: true } }), 0, { kind: "plan", failures: 1 }],
    ["second refusal", refusal({ requires_plan: true }), 1, { kind: "support" }],
    [
      "a refusal after a garbled count",
      { answer: { requires_plan: true } },
      -3,
      { kind: "plan", failures: 1 },
    ],
    [
      "requires_plan not exactly true",
      { answer: { requires_plan: "true" } },
      1,
      { kind: "done", legacyPlan: false },
    ],
    ["other failure", refusal({ message: "boom" }), 1, { kind: "retry" }],
    ["network failure", { error: new Error("offline") }, 0, { kind: "retry" }],
  ] as const)("%s", (_name, result, failures, outcome) => {
    expect(completionOutcome(result, failures)).toEqual(outcome);
  });

  it.each([
    [null, 0],
    ["1", 1],
    ["2", 2],
    ["-1", 0],
    ["x", 0],
    ["1.5", 0],
  ])("stored count %j → %i", (stored, count) => {
    expect(parseFailures(stored)).toBe(count);
  });
});
