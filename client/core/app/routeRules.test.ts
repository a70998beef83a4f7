import { describe, expect, it } from "vitest";
import {
  createToastOnce,
  profileEnterpriseRedirect,
  shouldReloadForChunk,
  staffDecision,
} from "./routeRules";

describe("route rules", () => {
  it("reloads after a failed chunk at most once per 10 s", () => {
    expect(shouldReloadForChunk(50_000, null)).toBe(true);
    expect(shouldReloadForChunk(50_000, "garbage")).toBe(true);
    expect(shouldReloadForChunk(50_000, "45000")).toBe(false);
    expect(shouldReloadForChunk(50_000, "40001")).toBe(false);
    expect(shouldReloadForChunk(50_000, "40000")).toBe(true);
    // a clock that went backwards does not block reloading for good
    expect(shouldReloadForChunk(50_000, "90000")).toBe(true);
  });

  it("moves the old enterprise profile paths to settings with the query", () => {
    expect(profileEnterpriseRedirect("/c/E/profile/profile-enterprise/members", "?x=1")).toBe(
      "/c/E/settings/members?x=1",
    );
    expect(profileEnterpriseRedirect("/c/E/profile/profile-enterprise", "")).toBe("/c/E/settings");
  });

  it.each([
    [{ enterpriseKnown: false, roleFetched: true, roleError: false, hasRole: true, isStaff: true }, "wait"],
    [{ enterpriseKnown: true, roleFetched: false, roleError: false, hasRole: true, isStaff: true }, "wait"],
    [{ enterpriseKnown: true, roleFetched: false, roleError: true, hasRole: false, isStaff: false }, "leave"],
    [{ enterpriseKnown: true, roleFetched: true, roleError: true, hasRole: true, isStaff: true }, "allow"],
    [{ enterpriseKnown: true, roleFetched: true, roleError: false, hasRole: true, isStaff: false }, "deny"],
    [{ enterpriseKnown: true, roleFetched: true, roleError: false, hasRole: true, isStaff: true }, "allow"],
  ] as const)("staff guard %o → %s", (input, decision) => {
    expect(staffDecision(input)).toBe(decision);
  });

  it("tells a member once per enterprise and path", () => {
    const once = createToastOnce();
    expect(once("E", "/c/E/settings")).toBe(true);
    expect(once("E", "/c/E/settings")).toBe(false);
    expect(once("E", "/c/E/trash")).toBe(true);
    expect(once("F", "/c/E/settings")).toBe(true);
  });
});
