import { afterEach, describe, expect, it, vi } from "vitest";
import { enterpriseGlance, letterColour } from "./avatar";
import { parseServerDate } from "./dates";
import { emitWindowEvent, onWindowEvent } from "./events";
import { buildPath, signedOutRedirect, toSafeInternalPath } from "./paths";
import { retryUntil, keyedDebounce } from "./retry";
import { isAdminRole, isManagerRole, isMemberRole, isOwnerRole, isStaffRole, roleName } from "./roles";
import { statusToMessage } from "./status";
import { readJson, storedUuid, writeJson } from "./storage";
import { isUuidV1to5 } from "./uuid";

describe("toSafeInternalPath", () => {
  it.each([
    ["/", "/"],
    ["/c/abc?x=1#f", "/c/abc?x=1#f"],
    ["  /login  ", "/login"],
    ["/\tc", "/c"],
    ["  /c/1\t/k\n ", "/c/1/k"],
    ["//evil.example", null],
    ["/\\evil.example", null],
    ["/\t/evil.example", null],
    ["/\n/evil.example", null],
    ["\n//evil.example", null],
    ["javascript:alert(1)", null],
    ["https://evil.example/", null],
    ["evil", null],
    ["", null],
    [null, null],
  ])("%j → %j", (input, expected) => {
    expect(toSafeInternalPath(input)).toBe(expected);
  });
});

describe("buildPath", () => {
  it("encodes parameters so they cannot change the path", () => {
    expect(buildPath("/c/:uuid/e/:env", { uuid: "a/../b", env: "x?y#z" })).toBe("/c/a%2F..%2Fb/e/x%3Fy%23z");
  });
  it("refuses a missing parameter", () => {
    expect(() => buildPath("/c/:uuid", {})).toThrow(/uuid/);
  });
  it("adds only present query values", () => {
    expect(buildPath("/sign-up", {}, { invite: "a b", plan: undefined, x: "" })).toBe("/sign-up?invite=a+b");
  });
  it.each([
    ["/", "", "/login"],
    ["/login", "?a=1", "/login"],
    ["/c/x", "?a=1&b=2", "/login?redirect=%2Fc%2Fx%3Fa%3D1%26b%3D2"],
  ])("signed-out redirect from %s%s", (path, search, expected) => {
    expect(signedOutRedirect(path, search)).toBe(expected);
  });
});

describe("isUuidV1to5", () => {
  it.each([
    ["3f2504e0-4f89-41d3-9a0c-0305e82c3301", true],
    ["3F2504E0-4F89-11D3-9A0C-0305E82C3301", true],
    ["3f2504e0-4f89-51d3-bA0c-0305e82c3301", true],
    ["00000000-0000-0000-0000-000000000000", false],
    ["018f2504-4f89-71d3-9a0c-0305e82c3301", false],
    ["3f2504e0-4f89-41d3-ca0c-0305e82c3301", false],
    ["3f2504e04f8941d39a0c0305e82c3301", false],
    [" 3f2504e0-4f89-41d3-9a0c-0305e82c3301", false],
    [42, false],
  ])("%j → %s", (value, expected) => expect(isUuidV1to5(value)).toBe(expected));
});

describe("storage helpers", () => {
  afterEach(() => sessionStorage.clear());
  it.each([["undefined"], ["null"], ["{bad"], [""]])("reads %j as absent", (raw) => {
    sessionStorage.setItem("k", raw);
    expect(readJson("session", "k")).toBeNull();
    expect(storedUuid("session", "k")).toBeNull();
  });
  it("round-trips JSON and removes on null", () => {
    writeJson("session", "k", { uuid: "u1" });
    expect(storedUuid("session", "k")).toBe("u1");
    writeJson("session", "k", null);
    expect(sessionStorage.getItem("k")).toBeNull();
  });
});

describe("parseServerDate", () => {
  it.each([
    // The server's clock is UTC: a date and time without a zone is UTC, whatever the local zone.
    ["2026-03-04 05:06:07", Date.UTC(2026, 2, 4, 5, 6, 7)],
    ["2026-03-04 05:06", Date.UTC(2026, 2, 4, 5, 6)],
    ["2026-03-04T05:06:07", Date.UTC(2026, 2, 4, 5, 6, 7)],
    ["2026-03-04 05:06:07.250000", Date.UTC(2026, 2, 4, 5, 6, 7, 250)],
    ["2026-03-04T05:06:07-03:00", Date.UTC(2026, 2, 4, 8, 6, 7)],
    // A bare day is a calendar day: local midnight.
    ["2026-03-04", new Date(2026, 2, 4).getTime()],
    ["2026-03-04T05:06:07Z", Date.UTC(2026, 2, 4, 5, 6, 7)],
    ["2026-03-04T05:06:07.000000Z", Date.UTC(2026, 2, 4, 5, 6, 7)],
  ])("%s", (text, time) => expect(parseServerDate(text)?.getTime()).toBe(time));
  it.each([["garbage"], [""], [null], [undefined], [{}], ["2026-13-40 99:99:99"], ["2026-02-31 10:00:00"]])(
    "%j → null",
    (value) => expect(parseServerDate(value)).toBeNull(),
  );
});

describe("role tests", () => {
  it.each([
    ["member", { member: true, admin: false, owner: false, manager: false, staff: false }],
    ["Membro", { member: true, admin: false, owner: false, manager: false, staff: false }],
    ["ADMIN", { member: false, admin: true, owner: false, manager: false, staff: true }],
    ["owner", { member: false, admin: true, owner: true, manager: false, staff: true }],
    ["Proprietário", { member: false, admin: true, owner: true, manager: false, staff: true }],
    ["gerente", { member: false, admin: false, owner: false, manager: true, staff: true }],
    ["guest", { member: false, admin: false, owner: false, manager: false, staff: false }],
    ["admn", { member: false, admin: false, owner: false, manager: false, staff: false }],
  ])("%s", (role, expected) => {
    expect({
      member: isMemberRole(role),
      admin: isAdminRole(role),
      owner: isOwnerRole(role),
      manager: isManagerRole(role),
      staff: isStaffRole(role),
    }).toEqual(expected);
  });
  it("reads {role_name} records", () => expect(roleName({ role_name: " Manager " })).toBe("manager"));
  it("treats an unknown shape as no role", () => expect(isStaffRole({})).toBe(false));
});

describe("statusToMessage", () => {
  const map = { 404: "invalid_code_error", 410: "expired_code_error" };
  it.each([
    [410, "expired_code_error"],
    [404, "invalid_code_error"],
    [500, "error_reset_message"],
    [undefined, "error_reset_message"],
  ])("%s → %s", (status, key) => expect(statusToMessage(map, "error_reset_message", status)).toBe(key));
});

describe("retryUntil and keyedDebounce", () => {
  afterEach(() => vi.useRealTimers());
  it("stops at the first value and counts throws as misses", async () => {
    vi.useFakeTimers();
    const attempt = vi.fn<(i: number) => Promise<string | undefined>>((i) =>
      i === 0 ? Promise.reject(new Error("x")) : Promise.resolve(i === 2 ? "found" : undefined),
    );
    const result = retryUntil(attempt, 3, 1500);
    await vi.runAllTimersAsync();
    expect(await result).toBe("found");
    expect(attempt).toHaveBeenCalledTimes(3);
  });
  it("debounces per key and keeps the last value", () => {
    vi.useFakeTimers();
    const run = vi.fn();
    const debounce = keyedDebounce<string>(300, run);
    debounce.schedule("a", "BOTH");
    debounce.schedule("b", "CARD");
    vi.advanceTimersByTime(200);
    debounce.schedule("a", "NONE");
    vi.advanceTimersByTime(299);
    expect(run).toHaveBeenCalledTimes(1);
    vi.advanceTimersByTime(1);
    expect(run.mock.calls).toEqual([
      ["b", "CARD"],
      ["a", "NONE"],
    ]);
  });
});

describe("window events", () => {
  it("delivers typed details and unsubscribes", () => {
    const seen: unknown[] = [];
    const stop = onWindowEvent("kvor:environment-deleted", (detail) => seen.push(detail.id));
    emitWindowEvent("kvor:environment-deleted", { id: 7 });
    stop();
    emitWindowEvent("kvor:environment-deleted", { id: 8 });
    expect(seen).toEqual([7]);
  });
});

describe("letter colours", () => {
  it.each([
    ["alpha", "#3B82F6"],
    ["Iris", "#10B981"],
    ["zeta", "#34D399"],
    ["Ágata", "#D1D5DB"],
    ["9lives", "#D1D5DB"],
    ["", "#D1D5DB"],
  ])("%s → %s", (name, colour) => expect(letterColour(name)).toBe(colour));
  it("builds an enterprise glance with its fallbacks", () => {
    expect(enterpriseGlance({ name: "kvor", profile_photo_path: "", photo: "p.png" })).toEqual({
      name: "kvor",
      letter: "K",
      photo: "p.png",
      color: "#F43F5E",
    });
    expect(
      enterpriseGlance({ name: "x", color_icon_enterprise: { letter: "Q", color: "#123456" } }).color,
    ).toBe("#123456");
  });
});
