import { afterEach, describe, expect, it } from "vitest";
import { parseServerDate } from "../shared/dates";
import {
  asSessionRecord,
  cooldownSecondsLeft,
  isAdminTokenExpired,
  mergeKeepingStatus,
  readStoredSession,
  recoveryDeadline,
  serverLanguage,
  storeSession,
  userFromMe,
} from "./session";

afterEach(() => {
  localStorage.clear();
  sessionStorage.clear();
});

describe("stored session", () => {
  it.each([["undefined"], ["null"], ["{bad"], ['"text"'], ["{}"]])(
    "a stored user of %j counts as absent",
    (raw) => {
      localStorage.setItem("token", "t");
      localStorage.setItem("user", raw);
      expect(readStoredSession().user).toBeNull();
    },
  );

  it("installs a session: storage, preferences and the paused-filter flags", () => {
    sessionStorage.setItem("env-filter-main-paused:3:k", "1");
    sessionStorage.setItem("other", "1");
    localStorage.setItem("messageLogout", "true");
    storeSession({
      token: "t",
      user: { id: 1 },
      role: { name: "admin" },
      preferences: { desktop_theme: "dark", language: "pt_BR" },
    });
    expect(localStorage.getItem("messageLogout")).toBeNull();
    expect(sessionStorage.getItem("env-filter-main-paused:3:k")).toBeNull();
    expect(sessionStorage.getItem("other")).toBe("1");
    expect(
      Object.fromEntries(Object.keys(localStorage).map((key) => [key, localStorage.getItem(key)])),
    ).toMatchObject({
      token: "t",
      user: '{"id":1}',
      permissions: "[]",
      theme: "dark",
      uiLanguage: "pt-BR",
    });
    expect(sessionStorage.getItem("role")).toBe('{"name":"admin"}');
  });
});

describe("session answers", () => {
  it.each([
    [{ token: "t", user: { id: 1 } }, true],
    [{ token: "t", user: { id: "2" } }, true],
    [{ token: "", user: { id: 1 } }, false],
    [{ token: "t" }, false],
    [{ token: 5, user: { id: 1 } }, false],
    ["<html>", false],
  ])("%j installable: %s", (answer, ok) => expect(asSessionRecord(answer) !== null).toBe(ok));
});

describe("userFromMe", () => {
  it("copies presence over the user and drops the nested objects", () => {
    expect(
      userFromMe({
        id: 1,
        status: "online",
        dnd: true,
        presence: { status: "away", away_type: "auto" },
        preferences: { language: "en" },
      }),
    ).toEqual({
      id: 1,
      status: "away",
      away_type: "auto",
      dnd: true,
    });
  });
  it("falls back to null and false", () => {
    expect(userFromMe({ id: 1 })).toEqual({ id: 1, status: null, away_type: null, dnd: false });
  });
  it("refuses an answer without a user", () => expect(userFromMe({ message: "x" })).toBeNull());
});

describe("mergeKeepingStatus", () => {
  it("keeps the stored status", () => {
    expect(
      mergeKeepingStatus({ id: 1, status: "busy" }, { id: 1, status: "offline", email_verified_at: "x" }),
    ).toEqual({ id: 1, status: "busy", email_verified_at: "x" });
  });
});

describe("recoveryDeadline", () => {
  it.each([
    ["Restam 29.5 dias", { kind: "days", count: 29 }],
    ["1 dia", { kind: "day", count: 1 }],
    ["0.9 dia", { kind: "day", count: 0 }],
    ["Sem número", { kind: "text", text: "Sem número" }],
    [undefined, { kind: "text", text: "" }],
  ])("%j", (message, expected) => expect(recoveryDeadline(message)).toEqual(expected));
});

describe("cooldownSecondsLeft", () => {
  it.each([
    [String(40_000), 10_000, 30],
    [String(40_000), 20_000, 20],
    [String(40_000), 39_001, 1],
    [String(40_000), 40_000, null],
    ["garbage", 0, null],
    [null, 0, null],
  ])("stored %s at %i → %s", (stored, now, left) => expect(cooldownSecondsLeft(stored, now)).toBe(left));
});

describe("misc", () => {
  it.each([
    ["en", "en"],
    ["en-US", "en"],
    ["pt-BR", "pt-BR"],
    [undefined, "pt-BR"],
  ])("lang %s → %s", (lang, expected) => expect(serverLanguage(lang)).toBe(expected));
  it.each([
    ["2026-01-01 00:00:00", new Date(2026, 0, 1).getTime(), true],
    ["2026-01-01 00:00:01", new Date(2026, 0, 1).getTime(), false],
    [null, 0, true],
    ["garbage", 0, true],
  ])("admin token %s expired: %s", (expires, now, expired) =>
    expect(isAdminTokenExpired(expires, now, parseServerDate)).toBe(expired),
  );
});
