import { describe, expect, it, vi } from "vitest";
import { UpdateMachine, type DownloadEvent, type UpdaterPort } from "./machine";
import { latestIsCritical, readInstallId, type Invoke } from "./shellUpdater";

function deferred<T>() {
  let resolve!: (value: T) => void;
  let reject!: (error: unknown) => void;
  const promise = new Promise<T>((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}

function port(overrides: Partial<UpdaterPort> = {}) {
  const calls: string[] = [];
  const base: UpdaterPort = {
    installId: () => Promise.resolve("install-1"),
    check: vi.fn(() => Promise.resolve({ rid: 7, version: "1.0.37" })),
    isCritical: () => Promise.resolve(false),
    download: vi.fn((_rid: number, onEvent: (e: DownloadEvent) => void) => {
      onEvent({ event: "Started", data: { contentLength: 10 } });
      onEvent({ event: "Progress", data: { chunkLength: 4 } });
      onEvent({ event: "Progress", data: { chunkLength: 6 } });
      onEvent({ event: "Finished" });
      return Promise.resolve(99);
    }),
    install: vi.fn(() => {
      calls.push("install");
      return Promise.resolve();
    }),
    restart: vi.fn(() => {
      calls.push("restart");
      return Promise.resolve();
    }),
    flushPendingSaves: vi.fn(() => {
      calls.push("flush");
      return Promise.resolve();
    }),
    log: () => undefined,
  };
  return { port: { ...base, ...overrides }, calls };
}

describe("update state machine", () => {
  it("checks with the install id, downloads with progress and waits in ready; apply installs then restarts", async () => {
    const { port: p, calls } = port();
    const machine = new UpdateMachine(p);
    const seen: string[] = [];
    machine.subscribe(() => seen.push(machine.snapshot().state));
    await machine.check();
    expect(p.check).toHaveBeenCalledWith([["X-Kvor-Install-Id", "install-1"]]);
    expect(machine.snapshot()).toMatchObject({
      state: "ready",
      version: "1.0.37",
      critical: false,
      progress: { downloaded: 10, total: 10 },
    });
    expect(new Set(seen)).toEqual(new Set(["checking", "downloading", "ready"]));
    expect(calls).toEqual([]);
    await machine.apply();
    expect(p.install).toHaveBeenCalledWith(7, 99);
    expect(calls).toEqual(["flush", "install", "restart"]);
    expect(machine.snapshot().state).toBe("installing");
  });

  it("goes back to idle when there is no update", async () => {
    const { port: p } = port({ check: () => Promise.resolve(null) });
    const machine = new UpdateMachine(p);
    await machine.check();
    expect(machine.snapshot().state).toBe("idle");
  });

  it("installs a critical update at once, after flushing pending saves", async () => {
    const { port: p, calls } = port({ isCritical: () => Promise.resolve(true) });
    const machine = new UpdateMachine(p);
    await machine.check();
    expect(calls).toEqual(["flush", "install", "restart"]);
    expect(machine.snapshot()).toMatchObject({ state: "installing", critical: true });
  });

  it("refuses a second check while downloading, ready or installing", async () => {
    const download = deferred<number>();
    const install = deferred<undefined>();
    const { port: p } = port({
      download: vi.fn(() => download.promise),
      install: vi.fn(() => install.promise),
    });
    const machine = new UpdateMachine(p);
    const first = machine.check();
    await vi.waitFor(() => expect(machine.snapshot().state).toBe("downloading"));
    expect(await machine.check()).toBe(false);
    download.resolve(5);
    await first;
    expect(machine.snapshot().state).toBe("ready");
    expect(await machine.check()).toBe(false);
    const applying = machine.apply();
    await vi.waitFor(() => expect(machine.snapshot().state).toBe("installing"));
    expect(await machine.check()).toBe(false);
    expect(p.check).toHaveBeenCalledTimes(1);
    install.resolve(undefined);
    await applying;
  });

  it.each([
    ["check", { check: () => Promise.reject(new Error("update endpoint did not respond")) }],
    ["download", { download: () => Promise.reject(new Error("The signature verification failed")) }],
    ["install", { install: () => Promise.reject(new Error("disk full")) }],
  ])("a failing %s ends in error, and a later check runs again", async (step, overrides) => {
    const { port: p } = port({ ...overrides, isCritical: () => Promise.resolve(step === "install") });
    const machine = new UpdateMachine(p);
    await machine.check();
    expect(machine.snapshot().state).toBe("error");
    expect(machine.snapshot().error).toBeTruthy();
    expect(await machine.check()).toBe(true);
  });

  it("takes a failing critical flag as not critical", async () => {
    const { port: p } = port({ isCritical: () => Promise.reject(new Error("offline")) });
    const machine = new UpdateMachine(p);
    await machine.check();
    expect(machine.snapshot()).toMatchObject({ state: "ready", critical: false });
  });
});

describe("install id", () => {
  function store(initial: Record<string, unknown>, fail?: string) {
    const data = { ...initial };
    const saved: string[] = [];
    const invoke = vi.fn((command: string, args?: Record<string, unknown>): Promise<unknown> => {
      if (command === fail) return Promise.reject(new Error("store failed"));
      const key = String(args?.key);
      if (command === "plugin:store|load") return Promise.resolve(1);
      if (command === "plugin:store|get") return Promise.resolve([data[key] ?? null, key in data]);
      if (command === "plugin:store|set") data[key] = args?.value;
      if (command === "plugin:store|save") saved.push(JSON.stringify(data));
      return Promise.resolve(null);
    });
    return { invoke: invoke as unknown as Invoke, data, saved };
  }

  it("keeps the stored id", async () => {
    const s = store({ install_id: "kept" });
    expect(await readInstallId(s.invoke, () => "new")).toBe("kept");
    expect(s.saved).toEqual([]);
  });

  it("generates, stores and saves an id when there is none", async () => {
    const s = store({});
    expect(await readInstallId(s.invoke, () => "new")).toBe("new");
    expect(s.data.install_id).toBe("new");
    expect(s.saved).toEqual([JSON.stringify({ install_id: "new" })]);
  });

  it.each(["plugin:store|load", "plugin:store|save"])("uses a per-run id when %s fails", async (fail) => {
    const s = store({}, fail);
    expect(await readInstallId(s.invoke, () => "run-only")).toBe("run-only");
  });
});

describe("critical flag", () => {
  it.each([
    [new Response(JSON.stringify({ is_critical: true })), true],
    [new Response(JSON.stringify({ is_critical: "true" })), false],
    [new Response(JSON.stringify({ message: "x" }), { status: 404 }), false],
    [new Response("not json"), false],
  ])("answer %# → %s", async (response, expected) => {
    const fetcher = vi.fn(() => Promise.resolve(response));
    expect(await latestIsCritical(fetcher)).toBe(expected);
    expect(fetcher).toHaveBeenCalledWith(
      expect.stringMatching(/\/releases\/latest$/),
      expect.objectContaining({ credentials: "omit" }),
    );
  });

  it("is false when the request fails", async () => {
    expect(await latestIsCritical(() => Promise.reject(new TypeError("offline")))).toBe(false);
  });
});
