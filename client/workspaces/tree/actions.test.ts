import { describe, expect, it } from "vitest";
import { ApiError } from "../../core/api/errors";
import { isLastEnvironmentRefusal } from "./actions";

const refusal = (status: number, data: unknown) =>
  new ApiError("Request failed", "DELETE", "/environment/4", { status, statusText: "", data });

describe("isLastEnvironmentRefusal", () => {
  it.each<[string, unknown, boolean]>([
    ["403 with the last-environment code", refusal(403, { code: "last_environment", message: "…" }), true],
    ["403 naming it in error", refusal(403, { error: "last_environment" }), true],
    ["403 of the plan limit", refusal(403, { code: "PLAN_LIMIT_REACHED", errors: [] }), false],
    ["403 of a missing permission", refusal(403, { message: "Sem permissão" }), false],
    ["403 without a body", refusal(403, null), false],
    ["another status with the code", refusal(422, { code: "last_environment" }), false],
    ["no answer at all", new Error("Network Error"), false],
  ])("%s", (_name, error, expected) => {
    expect(isLastEnvironmentRefusal(error)).toBe(expected);
  });
});
