import type { PersistedClient } from "@tanstack/react-query-persist-client";
import { afterEach, describe, expect, it, vi } from "vitest";
import {
  PERSIST_KEY,
  createThrottledPersister,
  saveAfterChanges,
  isPersistableKey,
  shouldDehydrateQuery,
  type KeyValueStore,
} from "./persistence";

describe("persistence filter", () => {
  it.each([
    [["enterprises", "5"], true],
    [["role", "5"], true],
    [["folders", "5"], true],
    [["chats", "5"], false],
    [["Chat:list"], false],
    [["notes"], false],
    [["cardDataV2", "9"], false],
    [["environment-board", "1", "f"], false],
    [["pipeline-cards-by-column", "1"], false],
    [["whatsapp", "messages"], false],
    [["webhooks", "5"], false],
    [["whatsapp", "pairing-code"], false],
    [["payment-methods"], false],
    [["form", 3, { secret: true }], false],
    [["admin", "clients"], false],
  ])("%j persistable: %s", (key, expected) => expect(isPersistableKey(key)).toBe(expected));

  it("saves only successful entries", () => {
    expect(shouldDehydrateQuery({ queryKey: ["enterprises"], state: { status: "success" } as never })).toBe(
      true,
    );
    expect(shouldDehydrateQuery({ queryKey: ["enterprises"], state: { status: "error" } as never })).toBe(
      false,
    );
  });
});

function memoryStore() {
  const data = new Map<string, unknown>();
  let release: (() => void) | null = null;
  const store: KeyValueStore & {
    data: Map<string, unknown>;
    holdWrites: () => void;
    releaseWrites: () => void;
  } = {
    data,
    get: (key) => Promise.resolve(data.get(key)),
    set: async (key, value) => {
      if (release === null && holding) await new Promise<void>((r) => (release = r));
      data.set(key, value);
    },
    del: (key) => {
      data.delete(key);
      return Promise.resolve();
    },
    holdWrites: () => (holding = true),
    releaseWrites: () => {
      holding = false;
      release?.();
    },
  };
  let holding = false;
  return store;
}

const client = (tag: string): PersistedClient => ({
  timestamp: 1,
  buster: "v2",
  clientState: { queries: [{ tag }] as never, mutations: [] },
});

describe("throttled persister", () => {
  afterEach(() => vi.useRealTimers());

  it("writes the latest state at most once per second", async () => {
    vi.useFakeTimers();
    const store = memoryStore();
    const set = vi.spyOn(store, "set");
    const persister = createThrottledPersister(store, () => "7");
    void persister.persistClient(client("a"));
    void persister.persistClient(client("b"));
    await vi.advanceTimersByTimeAsync(999);
    expect(set).not.toHaveBeenCalled();
    await vi.advanceTimersByTimeAsync(1);
    expect(set).toHaveBeenCalledTimes(1);
    expect(await persister.restoreClient()).toEqual(client("b"));
  });

  it("a save scheduled before sign-out never writes the old cache back", async () => {
    vi.useFakeTimers();
    const store = memoryStore();
    const persister = createThrottledPersister(store, () => "7");
    void persister.persistClient(client("old"));
    await persister.removeClient();
    await vi.advanceTimersByTimeAsync(5000);
    expect(store.data.has(PERSIST_KEY)).toBe(false);
  });

  it("a save already being written finishes before the delete", async () => {
    vi.useFakeTimers();
    const store = memoryStore();
    const persister = createThrottledPersister(store, () => "7");
    store.holdWrites();
    void persister.persistClient(client("old"));
    await vi.advanceTimersByTimeAsync(1000); // the write has started and is waiting on the store
    const removed = persister.removeClient();
    store.releaseWrites();
    await removed;
    expect(store.data.has(PERSIST_KEY)).toBe(false);
  });

  it("saves nothing while nobody is signed in", async () => {
    const store = memoryStore();
    const persister = createThrottledPersister(store, () => null, 0);
    void persister.persistClient(client("anon"));
    await persister.flush();
    expect(store.data.size).toBe(0);
  });

  it("does not restore another user's copy", async () => {
    const store = memoryStore();
    let owner = "7";
    const persister = createThrottledPersister(store, () => owner, 0);
    void persister.persistClient(client("mine"));
    await persister.flush();
    owner = "8";
    expect(await persister.restoreClient()).toBeUndefined();
    owner = "7";
    expect(await persister.restoreClient()).toEqual(client("mine"));
  });
});

describe("saveAfterChanges", () => {
  afterEach(() => vi.useRealTimers());

  it("saves once a delay after a burst of changes, and again after the next one", async () => {
    vi.useFakeTimers();
    const { QueryClient } = await import("@tanstack/react-query");
    const client = new QueryClient();
    const save = vi.fn();
    const stop = saveAfterChanges(client, save, 1000);

    for (let n = 0; n < 5; n++) client.setQueryData(["folders", n], { n });
    client.removeQueries({ queryKey: ["folders", 0] });
    expect(save).not.toHaveBeenCalled();
    vi.advanceTimersByTime(999);
    expect(save).not.toHaveBeenCalled();
    vi.advanceTimersByTime(1);
    expect(save).toHaveBeenCalledTimes(1);

    client.setQueryData(["folders", 1], { n: 10 });
    vi.advanceTimersByTime(1000);
    expect(save).toHaveBeenCalledTimes(2);

    // unsubscribing drops a pending save and hears no more changes
    client.setQueryData(["folders", 2], { n: 20 });
    stop();
    client.setQueryData(["folders", 3], { n: 30 });
    vi.advanceTimersByTime(5000);
    expect(save).toHaveBeenCalledTimes(2);
  });
});
