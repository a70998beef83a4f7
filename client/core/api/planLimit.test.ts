import { describe, expect, it, vi } from "vitest";
import {
  actionCount,
  createPlanLimitStore,
  detectPlanLimit,
  entryKind,
  labelFor,
  resourceLabels,
  storageText,
  type PlanLimitEntry,
} from "./planLimit";

describe("detectPlanLimit", () => {
  it.each([
    [{ code: "PLAN_LIMIT_REACHED", message: "m" }, true],
    [{ plan_limit_reached: true }, true],
    [{ data: { plan_limit_reached: true } }, true],
    [{ data: { code: "PLAN_LIMIT_REACHED" } }, true],
    [{ data: { code: "OTHER" }, code: "PLAN_LIMIT_REACHED" }, false],
    [{ data: {}, code: "PLAN_LIMIT_REACHED" }, true],
    [{ code: "FORBIDDEN" }, false],
    ["<html>", false],
    [null, false],
  ])("%j → %s", (body, expected) => expect(detectPlanLimit(403, body) !== null).toBe(expected));
  it("takes the message in order and keeps only record entries", () => {
    expect(
      detectPlanLimit(403, {
        plan_limit_reached: true,
        data: { message: "inner", errors: [{ key: "a" }, "junk"], plan: { name: "Free" } },
      }),
    ).toEqual({
      message: "inner",
      errors: [{ key: "a" }],
      plan: { name: "Free" },
    });
  });
});

describe("action count and kinds", () => {
  it.each<[PlanLimitEntry, number]>([
    [{ key: "members", usage: 5, limit: 5 }, 1],
    [{ usage: 3, limit: 5, new: 4 }, 4],
    [{ usage: 3, limit: 5, attempting: 2 }, 2],
    [{ usage: 3, limit: 5, new: 0, attempting: 7 }, 3],
    [{ usage: 2, limit: 5 }, 4],
    [{}, 1],
  ])("%j → %i", (entry, count) => expect(actionCount(entry)).toBe(count));
  it.each<[PlanLimitEntry, string]>([
    [{ type: "storage" }, "storage"],
    [{ limit: 3 }, "limit"],
    [{ type: "weird", limit: 3 }, "other"],
    [{}, "other"],
  ])("%j is %s", (entry, kind) => expect(entryKind(entry)).toBe(kind));
  it.each<[PlanLimitEntry, string]>([
    [{ code: "STORAGE_BLOCKED" }, "plan_modal_storage_blocked"],
    [{ blocked: true, code: "STORAGE_OVERFLOW" }, "plan_modal_storage_blocked"],
    [{ code: "STORAGE_OVERFLOW" }, "plan_modal_storage_overflow"],
    [{}, "plan_modal_storage_limit_reached"],
  ])("storage %j → %s", (entry, key) => expect(storageText(entry)).toBe(key));
});

describe("resource labels", () => {
  const table: Record<string, [string, string]> = { plan_resource_members: ["membro", "membros"] };
  const lookup = (key: string, count: number) => {
    const forms = table[key];
    if (forms) return count === 1 ? forms[0] : forms[1];
    if (key === "plan_modal_this_resource") return "deste recurso";
    if (key === "plan_modal_a_resource") return "recurso";
    return null;
  };
  it.each([
    [" Members ", { plural: "membros", singular: "membro" }],
    ["custom_thing", { plural: "custom thing", singular: "custom thing" }],
    [undefined, { plural: "deste recurso", singular: "recurso" }],
  ])("%j", (key, labels) => expect(resourceLabels(key, lookup)).toEqual(labels));
  it("uses the singular only for exactly one", () => {
    const labels = { plural: "membros", singular: "membro" };
    expect([0, 1, 2].map((n) => labelFor(labels, n))).toEqual(["membros", "membro", "membros"]);
  });
});

describe("dialog store", () => {
  it("closes open popups, replaces the payload and notifies", () => {
    const store = createPlanLimitStore();
    const listener = vi.fn();
    const escapes = vi.fn();
    document.addEventListener("keydown", (e) => {
      if (e.key === "Escape") escapes();
    });
    const stop = store.subscribe(listener);
    store.open({ message: "a", errors: [] });
    store.open({ message: "b", errors: [] });
    expect(store.getSnapshot()?.message).toBe("b");
    store.close();
    stop();
    store.open({ message: "c", errors: [] });
    expect(listener).toHaveBeenCalledTimes(3);
    expect(escapes).toHaveBeenCalledTimes(3);
  });
});
