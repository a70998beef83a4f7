import { describe, expect, it } from "vitest";
import {
  addressShaped,
  createSaveQueue,
  customTimeCheck,
  emailPreferencesSchema,
  groupPayload,
  withFixedTime,
} from "./emailPreferences";

const base = emailPreferencesSchema.parse({ summary_morning: true, summary_times: ["06:00", "09:30"] });

function deferred() {
  let resolve!: () => void;
  let reject!: (e: unknown) => void;
  const promise = new Promise<void>((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}
const tick = () => new Promise((r) => setTimeout(r, 0));

describe("e-mail preference record", () => {
  it.each([
    [{ email_task_limit: 7 }, "email_task_limit", 5],
    [{ email_task_limit: 25 }, "email_task_limit", 25],
    [{}, "email_task_limit", 5],
    [{ summary_interval: 0 }, "summary_interval", null],
    [{ summary_interval: "60" }, "summary_interval", null],
    [{ summary_interval: 180 }, "summary_interval", 180],
    [{ work_completed: "yes" }, "work_completed", false],
  ])("%o reads %s as %o", (raw, field, expected) => {
    expect(emailPreferencesSchema.parse(raw)[field]).toEqual(expected);
  });

  it("builds each group's payload from the form", () => {
    const form = { ...base, preferred_notification_email: "  ", work_completed: true };
    expect(groupPayload("general", form)).toEqual({
      preferred_notification_email: null,
      email_task_limit: 5,
    });
    expect(Object.keys(groupPayload("work", form))).toHaveLength(5);
    expect(Object.keys(groupPayload("collab", form))).toEqual([
      "collab_added_as_collaborator",
      "collab_details_changed",
      "collab_completed",
    ]);
    expect(groupPayload("summary", { ...form, summary_times: [] }).summary_times).toBeNull();
  });

  it.each([
    ["ana@example.com", true],
    ["a@b.co", true],
    ["ana@example", false],
    ["ana@.com", false],
    ["ana@example.", false],
    ["an a@example.com", false],
    ["a@@b.com", false],
  ])("address %s → %s", (text, ok) => {
    expect(addressShaped(text)).toBe(ok);
  });
});

describe("summary times", () => {
  it("switching a fixed time on removes it from the custom times", () => {
    const off = { ...base, summary_morning: false };
    expect(withFixedTime(off, "summary_morning", true).summary_times).toEqual(["09:30"]);
    expect(withFixedTime(base, "summary_morning", false).summary_times).toEqual(["06:00", "09:30"]);
  });

  it.each([
    ["10:15", true, null],
    ["09:30", false, null],
    ["06:00", false, "summary_morning"],
    ["12:00", true, null],
    ["24:00", false, null],
    ["9:30", false, null],
  ])("%s → ok %s, reserved %s", (typed, ok, reserved) => {
    expect(customTimeCheck(base, typed)).toEqual({ ok, reserved });
  });
});

describe("save queue", () => {
  it("three quick flips send at most two saves, the last with the final value", async () => {
    const sent: boolean[] = [];
    const saved: boolean[] = [];
    const pending: ReturnType<typeof deferred>[] = [];
    const queue = createSaveQueue<boolean>(
      (value) => {
        sent.push(value);
        const d = deferred();
        pending.push(d);
        return d.promise;
      },
      (value) => saved.push(value),
      () => undefined,
    );
    queue.push(true);
    queue.push(false);
    queue.push(true);
    expect(sent).toEqual([true]);
    pending[0]!.resolve();
    await tick();
    expect(sent).toEqual([true, true]);
    pending[1]!.resolve();
    await tick();
    expect(saved).toEqual([true, true]);
    expect(queue.busy).toBe(false);
  });

  it("a failure reports once and stops unless a newer payload arrived", async () => {
    let failures = 0;
    const sent: number[] = [];
    const pending: ReturnType<typeof deferred>[] = [];
    const queue = createSaveQueue<number>(
      (n) => {
        sent.push(n);
        const d = deferred();
        pending.push(d);
        return d.promise;
      },
      () => undefined,
      () => failures++,
    );
    queue.push(1);
    pending[0]!.reject(new Error("down"));
    await tick();
    expect([failures, sent, queue.busy]).toEqual([1, [1], false]);
    queue.push(2);
    queue.push(3);
    pending[1]!.reject(new Error("down"));
    await tick();
    expect(sent).toEqual([1, 2, 3]);
    pending[2]!.resolve();
    await tick();
    expect(failures).toBe(2);
  });
});
