import { afterEach, describe, expect, it, vi } from "vitest";
import { gateOpens, permissionChecks, resetRoleWarnings, type AccessLevel } from "./access";

const env = (role: unknown) => ({ id: 1, user_permission: { role_environment: role } });

describe("access levels", () => {
  afterEach(() => {
    resetRoleWarnings();
    vi.restoreAllMocks();
  });

  it.each<[unknown, AccessLevel, boolean]>([
    ["owner", "owner", true],
    [" Owner ", "owner", true],
    ["complete_access", "owner", false],
    ["complete_access", "complete_access", true],
    ["edit", "complete_access", false],
    ["edit", "edit", true],
    ["EDIT", "comment", true],
    ["comment", "edit", false],
    ["view", "view", true],
    ["view", "comment", false],
    ["admin", "view", true],
    ["admin", "comment", false],
  ])("role %j passes the minimum %s: %s", (role, wanted, expected) => {
    vi.spyOn(console, "warn").mockImplementation(() => undefined);
    expect(permissionChecks(env(role)).hasMinPermission(wanted)).toBe(expected);
  });

  it("fails every check without an environment or without a permission", () => {
    for (const environment of [null, { id: 1 }, env(undefined)]) {
      const checks = permissionChecks(environment);
      expect(checks.hasMinPermission("view")).toBe(false);
      expect(checks.hasPermission("view")).toBe(false);
      expect(checks.canManageEnvironment).toBe(false);
    }
  });

  it("warns once per distinct unknown role", () => {
    const warn = vi.spyOn(console, "warn").mockImplementation(() => undefined);
    permissionChecks(env("admin"));
    permissionChecks(env("admin"));
    permissionChecks(env("guest"));
    expect(warn).toHaveBeenCalledTimes(2);
    expect(warn.mock.calls[0]?.[0]).toContain('non-canonical role_environment "admin" — treating as VIEW');
  });

  it("matches exact levels, manages only as owner", () => {
    const checks = permissionChecks(env("complete_access"));
    expect(checks.hasPermission("complete_access")).toBe(true);
    expect(checks.hasPermission("edit")).toBe(false);
    expect(checks.canManageEnvironment).toBe(false);
    expect(permissionChecks(env("owner")).canManageEnvironment).toBe(true);
  });

  it.each<[string, { anyOf?: AccessLevel[]; min?: AccessLevel }, boolean]>([
    ["edit", { anyOf: ["owner", "edit"] }, true],
    ["edit", { anyOf: ["owner"], min: "view" }, false],
    ["comment", { min: "comment" }, true],
    ["edit", {}, false],
    ["complete_access", {}, true],
  ])("gate for %s with %j opens: %s", (role, rule, expected) => {
    expect(gateOpens(permissionChecks(env(role)), rule)).toBe(expected);
  });
});
