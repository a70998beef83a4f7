import { describe, expect, it } from "vitest";
import { mergeLayoutMemory, normaliseMainRoute, readLayoutMemory, visitPatch } from "./layoutMemory";

describe("lastMainRoute normalisation", () => {
  it.each([
    ["/c/E", "/c/E"],
    ["/c/E/", "/c/E"],
    ["/c/E/inbox?tab=1#x", "/c/E/inbox"],
    ["/c/E/notification", "/c/E/notification"],
    ["/c/E/notes//", "/c/E/notes"],
    ["/c/E/calendar", "/c/E/calendar"],
    ["/c/E/graphics", "/c/E/graphics"],
    ["/c/E/f/12", "/c/E/f/12"],
    ["/c/E/e/V/k?filter=a", "/c/E/e/V/k"],
    ["/c/E/e/V/list", "/c/E/e/V/list"],
    ["/c/E/e/V/t/9/k", "/c/E/e/V/k"],
    ["/c/E/e/V/t/9/card/", "/c/E/e/V/k"],
    ["/c/E/chat/3/messages", null],
    ["/c/E/e/V/calendar", null],
    ["/c/E/t/9/k", null],
    ["/c/E/settings", null],
    ["/c/E/e//k", null],
    ["/login", null],
  ])("%s → %s", (path, expected) => {
    expect(normaliseMainRoute(path)).toBe(expected);
  });
});

describe("layout memory", () => {
  const now = new Date("2026-01-02T03:04:05.000Z");

  it("reads anything but an object as a fresh record and drops bad map entries", () => {
    for (const value of [null, "text", 3, [1, 2]])
      expect(readLayoutMemory(value, now)).toEqual({
        version: 1,
        updatedAt: now.toISOString(),
        lastEnvironmentViewByEnvUuid: {},
        openFoldersById: {},
      });
    const memory = readLayoutMemory(
      {
        version: 7,
        updatedAt: "2025-12-01T00:00:00.000Z",
        lastMainRoute: "/c/E/e/V/t/1/card",
        lastEnvironmentViewByEnvUuid: { a: "k", b: "list", c: "calendar", d: 1 },
        openFoldersById: { 1: true, 2: false, 3: "yes", 4: null },
      },
      now,
    );
    expect(memory).toEqual({
      version: 1,
      updatedAt: "2025-12-01T00:00:00.000Z",
      lastMainRoute: "/c/E/e/V/k",
      lastEnvironmentViewByEnvUuid: { a: "k", b: "list" },
      openFoldersById: { 1: true, 2: false },
    });
  });

  it("merges maps entry by entry and stamps version and time", () => {
    const stored = readLayoutMemory({
      lastMainRoute: "/c/E",
      lastEnvironmentViewByEnvUuid: { a: "k" },
      openFoldersById: { 1: true },
    });
    const merged = mergeLayoutMemory(
      stored,
      { lastEnvironmentViewByEnvUuid: { b: "list" }, openFoldersById: { 2: false } },
      now,
    );
    expect(merged).toEqual({
      version: 1,
      updatedAt: now.toISOString(),
      lastMainRoute: "/c/E",
      lastEnvironmentViewByEnvUuid: { a: "k", b: "list" },
      openFoldersById: { 1: true, 2: false },
    });
  });

  it("writes on a visit only when the route or the environment's view changes", () => {
    const memory = readLayoutMemory({
      lastMainRoute: "/c/E/e/V/k",
      lastEnvironmentViewByEnvUuid: { V: "k" },
    });
    expect(visitPatch(memory, "/c/E/e/V/k?x=1")).toBeNull();
    expect(visitPatch(memory, "/c/E/e/V/t/5/card")).toBeNull();
    expect(visitPatch(memory, "/c/E/settings")).toBeNull();
    expect(visitPatch(memory, "/c/E/e/V/list")).toEqual({
      lastMainRoute: "/c/E/e/V/list",
      lastEnvironmentViewByEnvUuid: { V: "list" },
    });
    expect(visitPatch(memory, "/c/E/notes")).toEqual({ lastMainRoute: "/c/E/notes" });
    // same route, but the view map lost the entry (written by an older version)
    const noView = readLayoutMemory({ lastMainRoute: "/c/E/e/V/k" });
    expect(visitPatch(noView, "/c/E/e/V/k")).toEqual({
      lastMainRoute: "/c/E/e/V/k",
      lastEnvironmentViewByEnvUuid: { V: "k" },
    });
  });
});
