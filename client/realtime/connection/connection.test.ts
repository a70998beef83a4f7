import { afterEach, describe, expect, it, vi } from "vitest";
import { bindEnterpriseChannel, bindUserScoped, type BindableChannel } from "./bindings";
import { channelAuthorizer } from "./authorizer";
import { handlerFor } from "./dispatch";
import { DeferredChannelSource } from "./deferred";
import { createReconnectWatch } from "./reconnect";
import { SubscriptionTable } from "./subscriptions";

/** A protocol layer that records subscribe/unsubscribe calls and delivers events to global binders. */
function fakeSource() {
  const calls: string[] = [];
  const listeners = new Map<string, Set<(event: string, payload: unknown) => void>>();
  const channel = (name: string): BindableChannel => ({
    bind: () => undefined,
    unbind: () => undefined,
    bind_global: (cb) => {
      if (!listeners.has(name)) listeners.set(name, new Set());
      listeners.get(name)?.add(cb);
    },
    unbind_global: (cb) => listeners.get(name)?.delete(cb),
  });
  const table = new SubscriptionTable<BindableChannel>({
    subscribe: (name) => {
      calls.push(`subscribe ${name}`);
      return channel(name);
    },
    unsubscribe: (name) => calls.push(`unsubscribe ${name}`),
  });
  const deliver = (name: string, event: string, payload: unknown) =>
    listeners.get(name)?.forEach((cb) => cb(event, payload));
  return { table, calls, deliver };
}

describe("subscription table", () => {
  it.each([
    {
      steps: ["hold", "hold", "release"],
      holders: 1,
      unsubscribed: 0,
      case: "two holders, one leaves: still subscribed",
    },
    { steps: ["hold", "hold", "release", "release"], holders: 0, unsubscribed: 1, case: "both leave" },
    { steps: ["release"], holders: 0, unsubscribed: 0, case: "release of a channel never held" },
    {
      steps: ["hold", "release", "release"],
      holders: 0,
      unsubscribed: 1,
      case: "a second release is ignored",
    },
  ])("$case", ({ steps, holders, unsubscribed }) => {
    const { table, calls } = fakeSource();
    for (const step of steps) {
      if (step === "hold") table.hold("private-user.7");
      else table.release("private-user.7");
    }
    expect(table.count("private-user.7")).toBe(holders);
    expect(calls.filter((c) => c.startsWith("unsubscribe"))).toHaveLength(unsubscribed);
  });

  it("release to zero then hold again subscribes again (a new authorisation)", () => {
    const { table, calls } = fakeSource();
    table.hold("private-enterprise.3");
    table.release("private-enterprise.3");
    table.hold("private-enterprise.3");
    expect(calls).toEqual([
      "subscribe private-enterprise.3",
      "unsubscribe private-enterprise.3",
      "subscribe private-enterprise.3",
    ]);
  });

  it("releaseAll leaves every channel and forgets the holders", () => {
    const { table, calls } = fakeSource();
    table.hold("a");
    table.hold("a");
    table.hold("b");
    table.releaseAll();
    table.release("a");
    expect(table.names()).toEqual([]);
    expect(calls.filter((c) => c.startsWith("unsubscribe"))).toEqual(["unsubscribe a", "unsubscribe b"]);
  });
});

describe("channels held before the protocol client loads", () => {
  /** The fake protocol layer behind a deferred source, handed over when the test says so. */
  function deferred() {
    const calls: string[] = [];
    const listeners = new Map<string, Set<(event: string, payload: unknown) => void>>();
    const source = new DeferredChannelSource<BindableChannel>();
    const table = new SubscriptionTable<BindableChannel>(source);
    const load = () =>
      source.connect({
        subscribe: (name) => {
          calls.push(`subscribe ${name}`);
          return {
            bind: () => undefined,
            unbind: () => undefined,
            bind_global: (cb) => {
              if (!listeners.has(name)) listeners.set(name, new Set());
              listeners.get(name)?.add(cb);
            },
            unbind_global: (cb) => listeners.get(name)?.delete(cb),
          };
        },
        unsubscribe: (name) => calls.push(`unsubscribe ${name}`),
      });
    const deliver = (name: string, event: string, payload: unknown) =>
      listeners.get(name)?.forEach((cb) => cb(event, payload));
    return { table, calls, load, deliver };
  }

  it("subscribes what is still held, in order, and its handlers get the events in the order sent", () => {
    const { table, calls, load, deliver } = deferred();
    const seen: string[] = [];
    bindUserScoped(table, "private-a", () => ({ "card.moved": (p) => seen.push(`a ${String(p)}`) }));
    const dropB = bindUserScoped(table, "private-b", () => ({ x: () => seen.push("b") }));
    bindUserScoped(table, "private-c", () => ({ "card.moved": (p) => seen.push(`c ${String(p)}`) }));
    dropB();
    expect(calls).toEqual([]);

    load();
    expect(calls).toEqual(["subscribe private-a", "subscribe private-c"]);
    deliver("private-a", "card.moved", 1);
    deliver("private-c", "card.moved", 2);
    deliver("private-a", "card.moved", 3);
    deliver("private-b", "x", null);
    expect(seen).toEqual(["a 1", "c 2", "a 3"]);
  });

  it("after the load, holds and releases go straight to the protocol layer, one channel per name", () => {
    const { table, calls, load, deliver } = deferred();
    const seen: string[] = [];
    const first = bindUserScoped(table, "private-a", () => ({ e: () => seen.push("first") }));
    bindUserScoped(table, "private-a", () => ({ e: () => seen.push("second") }));
    load();
    const third = bindUserScoped(table, "private-d", () => ({ e: () => seen.push("third") }));
    expect(calls).toEqual(["subscribe private-a", "subscribe private-d"]);
    first();
    deliver("private-a", "e", null);
    deliver("private-d", "e", null);
    expect(seen).toEqual(["second", "third"]);
    third();
    table.releaseAll();
    expect(calls).toEqual([
      "subscribe private-a",
      "subscribe private-d",
      "unsubscribe private-d",
      "unsubscribe private-a",
    ]);
  });
});

describe("leading-dot dispatch", () => {
  const plain = () => "plain";
  const dotted = () => "dotted";
  it.each([
    { handlers: { "chat.created": plain }, incoming: ".chat.created", expected: "plain" },
    { handlers: { "chat.created": plain }, incoming: "chat.created", expected: "plain" },
    {
      handlers: { ".chat.created": dotted, "chat.created": plain },
      incoming: ".chat.created",
      expected: "dotted",
    },
    { handlers: { "chat.created": plain }, incoming: "..chat.created", expected: undefined },
    { handlers: { "chat.created": plain }, incoming: "chat.deleted", expected: undefined },
    { handlers: { "chat.created": plain }, incoming: "toString", expected: undefined },
  ])("$incoming → $expected", ({ handlers, incoming, expected }) => {
    const handler = handlerFor(handlers as Record<string, () => unknown>, incoming) as
      (() => unknown) | undefined;
    expect(handler?.()).toBe(expected);
  });
});

describe("bindings", () => {
  it("two holders of the user channel; one leaves, the other still receives presence.updated", () => {
    const { table, deliver } = fakeSource();
    const first = vi.fn();
    const second = vi.fn();
    const leaveFirst = bindUserScoped(table, "private-user.7", () => ({ "presence.updated": first }));
    bindUserScoped(table, "private-user.7", () => ({ "presence.updated": second }));
    leaveFirst();
    deliver("private-user.7", ".presence.updated", { status: "online" });
    expect(first).not.toHaveBeenCalled();
    expect(second).toHaveBeenCalledWith({ status: "online" });
    expect(table.count("private-user.7")).toBe(1);
  });

  it("reads the handler map when the event arrives and ignores protocol events", () => {
    const { table, deliver } = fakeSource();
    const before = vi.fn();
    const after = vi.fn();
    let current: Record<string, (p: unknown) => void> = { "subscription.updated": before };
    bindEnterpriseChannel(table, 3, () => current);
    current = { "subscription.updated": after, "pusher:subscription_succeeded": after };
    deliver("private-enterprise.3", "pusher:subscription_succeeded", {});
    deliver("private-enterprise.3", ".subscription.updated", { plan: 1 });
    expect(before).not.toHaveBeenCalled();
    expect(after).toHaveBeenCalledTimes(1);
  });

  it("on an isolating binding a throwing handler is logged and the other binders still get the event", () => {
    const { table, deliver } = fakeSource();
    const log = vi.spyOn(console, "error").mockImplementation(() => undefined);
    const other = vi.fn();
    bindUserScoped(
      table,
      "private-enterprise.3.environment.9",
      () => ({
        "card.created": () => {
          throw new Error("boom");
        },
      }),
      "EnvironmentWS",
    );
    bindUserScoped(table, "private-enterprise.3.environment.9", () => ({ "card.created": other }));
    deliver("private-enterprise.3.environment.9", ".card.created", { id: 1 });
    expect(other).toHaveBeenCalledWith({ id: 1 });
    expect(log.mock.calls[0]?.[0]).toBe("[EnvironmentWS] handler threw for event=.card.created");
    log.mockRestore();
  });
});

describe("reconnection", () => {
  function watch(initial: string) {
    let state = initial;
    const connect = vi.fn(() => {
      state = "connecting";
    });
    const recovered = vi.fn();
    const connected = vi.fn();
    const w = createReconnectWatch({
      state: () => state,
      connect,
      onRecovered: recovered,
      onConnected: connected,
    });
    const to = (next: string) => {
      state = next;
      w.stateChanged(next);
    };
    return { w, to, connect, recovered, connected };
  }

  it("raises exactly one recovery after a loss even when online and focus both trigger", () => {
    const { w, to, connect, recovered, connected } = watch("initialized");
    to("connecting");
    to("connected");
    expect(recovered).not.toHaveBeenCalled(); // the first connection is no recovery
    to("unavailable"); // asks for a connection by itself
    w.trigger(); // online
    w.trigger(); // focus
    expect(connect).toHaveBeenCalledTimes(1);
    to("connected");
    to("connected");
    expect(recovered).toHaveBeenCalledTimes(1);
    expect(connected).toHaveBeenCalledTimes(3);
  });

  it.each([
    { state: "connected", connects: 0 },
    { state: "connecting", connects: 0 },
    { state: "disconnected", connects: 1 },
    { state: "failed", connects: 1 },
    { state: "unavailable", connects: 1 },
    { state: "initialized", connects: 1 },
  ])("a trigger while $state connects $connects time(s)", ({ state, connects }) => {
    const { w, connect } = watch(state);
    w.trigger();
    expect(connect).toHaveBeenCalledTimes(connects);
  });

  it.each(["disconnected", "failed", "unavailable"])(
    "a loss through %s is reported on the next connected",
    (lost) => {
      const { to, recovered } = watch("connected");
      to(lost);
      to("connecting");
      to("connected");
      expect(recovered).toHaveBeenCalledTimes(1);
    },
  );
});

describe("channel authoriser", () => {
  afterEach(() => {
    localStorage.clear();
    sessionStorage.clear();
  });
  const routeUuid = "6f1c2a4e-1b2c-4d3e-8f40-123456789abc";
  const storedUuid = "0a1b2c3d-4e5f-4a6b-9c7d-0e1f2a3b4c5d";

  async function authorise(status: number, body: unknown, withEnterprise = true) {
    const fetchImpl = vi.fn(() => Promise.resolve(new Response(JSON.stringify(body), { status })));
    const result = await new Promise<{ error: Error | null; data: unknown }>((done) => {
      channelAuthorizer({
        endpoint: "http://api.test/api/broadcasting/auth",
        withEnterprise,
        fetchImpl,
        routePath: () => `/c/${routeUuid}/home`,
      })({ socketId: "1.2", channelName: "private-user.7" }, (error, data) => done({ error, data }));
    });
    return { ...result, fetchImpl };
  }

  it.each([
    { status: 200, body: { auth: "k:sig" }, ok: true },
    { status: 403, body: { auth: "k:sig" }, ok: false },
    { status: 500, body: { message: "x" }, ok: false },
    { status: 200, body: { message: "no auth" }, ok: false },
  ])("status $status with $body → ok $ok", async ({ status, body, ok }) => {
    const { error, data } = await authorise(status, body);
    expect(error === null).toBe(ok);
    expect(data).toEqual(ok ? body : null);
  });

  it("sends the token, the route's enterprise over the stored one, and the body", async () => {
    localStorage.setItem("token", "tok");
    sessionStorage.setItem("selectedEnterprise", JSON.stringify({ uuid: storedUuid }));
    const { fetchImpl } = await authorise(200, { auth: "k:sig" });
    const init = (fetchImpl.mock.calls[0] as unknown as [string, RequestInit])[1];
    expect(init.headers).toEqual({
      "Content-Type": "application/json",
      Authorization: "Bearer tok",
      "X-Enterprise-Id": routeUuid,
    });
    expect(JSON.parse(init.body as string)).toEqual({ socket_id: "1.2", channel_name: "private-user.7" });
  });

  it("the payments connection sends no enterprise and no token when there is none", async () => {
    const { fetchImpl } = await authorise(200, { auth: "k:sig" }, false);
    const init = (fetchImpl.mock.calls[0] as unknown as [string, RequestInit])[1];
    expect(init.headers).toEqual({ "Content-Type": "application/json" });
  });
});
