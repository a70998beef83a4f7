import { describe, expect, it, vi } from "vitest";
import { createPageIdle, createShellIdle, type IdlePeers, type Timers } from "./idle";
import { createDndHold, createDndSwitch, onlineUsersOf } from "./presence";

/** A hand-driven clock: timers fire only when `advance` passes them. */
function manualTimers() {
  let now = 0;
  let next = 1;
  const pending = new Map<number, { at: number; fn: () => void; every?: number }>();
  const timers: Timers = {
    now: () => now,
    setTimeout: (fn, ms) => (pending.set(next, { at: now + ms, fn }), next++),
    clearTimeout: (h) => pending.delete(h as number),
    setInterval: (fn, ms) => (pending.set(next, { at: now + ms, fn, every: ms }), next++),
    clearInterval: (h) => pending.delete(h as number),
  };
  const advance = (ms: number) => {
    const end = now + ms;
    for (;;) {
      const due = [...pending.entries()].filter(([, t]) => t.at <= end).sort((a, b) => a[1].at - b[1].at)[0];
      if (!due) break;
      const [id, t] = due;
      now = t.at;
      if (t.every) t.at += t.every;
      else pending.delete(id);
      t.fn();
    }
    now = end;
  };
  return { timers, advance };
}

const flush = () => new Promise((r) => setTimeout(r, 0));

describe("idle detection in the shell", () => {
  it.each([
    { answer: -1, idle: [], fallBack: 1, case: "a negative answer hands over to the page method" },
    { answer: 29 * 60, idle: [], fallBack: 0, case: "29 minutes keeps the window active" },
    { answer: 30 * 60, idle: [true], fallBack: 0, case: "30 minutes turns it idle" },
    { answer: "x", idle: [], fallBack: 0, case: "an answer that is not a number changes nothing" },
  ])("$case", async ({ answer, idle, fallBack }) => {
    const { timers } = manualTimers();
    const changes: boolean[] = [];
    const fell = vi.fn();
    createShellIdle(
      () => Promise.resolve(answer),
      (v) => changes.push(v),
      fell,
      timers,
    );
    await flush();
    expect(changes).toEqual(idle);
    expect(fell).toHaveBeenCalledTimes(fallBack);
  });

  it("stops polling for good after a negative answer, and a failed call changes nothing", async () => {
    const { timers, advance } = manualTimers();
    const ask = vi
      .fn<() => Promise<unknown>>()
      .mockRejectedValueOnce(new Error("bridge"))
      .mockResolvedValueOnce(-1);
    const fell = vi.fn();
    createShellIdle(ask, vi.fn(), fell, timers);
    await flush();
    expect(fell).not.toHaveBeenCalled();
    advance(30_000);
    await flush();
    advance(90_000);
    await flush();
    expect(fell).toHaveBeenCalledTimes(1);
    expect(ask).toHaveBeenCalledTimes(2);
  });
});

describe("idle detection in the page", () => {
  it("counts at most one activity per 5 s, goes idle after 30 minutes, and tells the other windows", () => {
    const { timers, advance } = manualTimers();
    const posted: unknown[] = [];
    const peers: IdlePeers = { post: (m) => posted.push(m), listen: () => () => undefined };
    const changes: boolean[] = [];
    const idle = createPageIdle((v) => changes.push(v), peers, timers);
    for (let s = 0; s < 10; s++) {
      idle.activity();
      advance(1000);
    }
    expect(posted).toHaveLength(2); // at 0 s and 5 s
    advance(1_800_000);
    expect(changes).toEqual([true]);
    idle.activity();
    expect(changes).toEqual([true, false]);
  });

  it("activity of another window keeps an untouched window active without echoing it", () => {
    const { timers, advance } = manualTimers();
    let deliver: (m: unknown) => void = () => undefined;
    const post = vi.fn();
    const changes: boolean[] = [];
    createPageIdle(
      (v) => changes.push(v),
      { post, listen: (cb) => ((deliver = cb), () => undefined) },
      timers,
    );
    advance(1_700_000);
    deliver({ type: "activity" });
    advance(1_700_000);
    expect(changes).toEqual([]);
    expect(post).not.toHaveBeenCalled();
  });
});

describe("do not disturb", () => {
  it.each([
    { held: true, after: 2000, incoming: false, expected: true },
    { held: true, after: 2000, incoming: true, expected: true },
    { held: true, after: 5000, incoming: false, expected: false },
    { held: false, after: 1000, incoming: true, expected: false },
  ])("held $held, $incoming after $after ms → $expected", ({ held, after, incoming, expected }) => {
    let now = 0;
    const hold = createDndHold(() => now);
    hold.hold(held);
    now = after;
    expect(hold.held(incoming)).toBe(expected);
  });

  it.each([
    { fails: false, applied: [true], note: "dnd_activated", heldAfter: true },
    { fails: true, applied: [true, false], note: "error_updating_status", heldAfter: false },
  ])("a change that fails=$fails ends with $applied", async ({ fails, applied, note, heldAfter }) => {
    const hold = createDndHold(() => 0);
    const toggle = createDndSwitch(hold);
    const values: boolean[] = [];
    const notify = vi.fn();
    await toggle(false, true, {
      apply: (v) => values.push(v),
      post: () => (fails ? Promise.reject(new Error("500")) : Promise.resolve()),
      notify,
    });
    expect(values).toEqual(applied);
    expect(notify).toHaveBeenCalledWith(note);
    expect(hold.held(!heldAfter)).toBe(heldAfter);
  });

  it("ignores a change while the previous one is still being sent", async () => {
    const toggle = createDndSwitch(createDndHold());
    let finish: () => void = () => undefined;
    const post = vi.fn(() => new Promise<void>((r) => (finish = r)));
    const deps = { apply: vi.fn(), post, notify: vi.fn() };
    const first = toggle(false, true, deps);
    await toggle(true, false, deps);
    finish();
    await first;
    expect(post).toHaveBeenCalledTimes(1);
  });
});

describe("presence snapshot", () => {
  it.each([
    {
      answer: {
        users: [{ user_id: 2, status: "online" }, null, { user_id: 3, status: "absent", away_type: "idle" }],
      },
      expected: [
        { id: 2, name: "", status: "online", away_type: null },
        { id: 3, name: "", status: "absent", away_type: "idle" },
      ],
    },
    { answer: { users: "x" }, expected: [] },
    { answer: null, expected: [] },
  ])("$answer", ({ answer, expected }) => {
    expect(onlineUsersOf(answer)).toEqual(expected);
  });
});
