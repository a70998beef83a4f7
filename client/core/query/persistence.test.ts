import type { PersistedClient } from "@tanstack/react-query-persist-client";
import { afterEach, describe, expect, it, vi } from "vitest";
import {
  PERSIST_KEY,
  createCachePersister,
  restoreOwnedCache,
  saveAfterChanges,
  saveOwnedCache,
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
    [["onboarding-status", 7], false],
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
  buster: "v2:7",
  clientState: { queries: [{ tag }] as never, mutations: [] },
});

describe("cache persister", () => {
  afterEach(() => vi.useRealTimers());

  it("writes at most once per second, ending with the latest state", async () => {
    vi.useFakeTimers();
    const store = memoryStore();
    const set = vi.spyOn(store, "set");
    const persister = createCachePersister(store);
    void persister.persistClient(client("a"));
    await vi.advanceTimersByTimeAsync(0);
    void persister.persistClient(client("b"));
    void persister.persistClient(client("c"));
    await vi.advanceTimersByTimeAsync(999);
    expect(set).toHaveBeenCalledTimes(1);
    await vi.advanceTimersByTimeAsync(1000);
    expect(set).toHaveBeenCalledTimes(2);
    expect(await persister.restoreClient()).toEqual(client("c"));
  });

  it("a save scheduled before sign-out never writes the old cache back", async () => {
    vi.useFakeTimers();
    const store = memoryStore();
    const persister = createCachePersister(store);
    void persister.persistClient(client("first"));
    await vi.advanceTimersByTimeAsync(0);
    void persister.persistClient(client("old")); // waits for the throttle
    await persister.removeClient();
    await vi.advanceTimersByTimeAsync(5000);
    expect(store.data.has(PERSIST_KEY)).toBe(false);
  });

  it("a save already being written finishes before the delete", async () => {
    vi.useFakeTimers();
    const store = memoryStore();
    const persister = createCachePersister(store);
    store.holdWrites();
    void persister.persistClient(client("old"));
    await vi.advanceTimersByTimeAsync(0); // the write has started and is waiting on the store
    const removed = persister.removeClient();
    store.releaseWrites();
    await removed;
    expect(store.data.has(PERSIST_KEY)).toBe(false);
  });

  it("an unreadable saved copy restores nothing", async () => {
    const store = memoryStore();
    store.data.set(PERSIST_KEY, "{not json");
    expect(await createCachePersister(store).restoreClient()).toBeUndefined();
    store.data.set(PERSIST_KEY, { owner: "7", client: client("old format") });
    expect(await createCachePersister(store).restoreClient()).toBeUndefined();
  });
});

describe("owned cache", () => {
  async function setUp(owner: { id: string | null }) {
    const { QueryClient } = await import("@tanstack/react-query");
    const store = memoryStore();
    const persister = createCachePersister(store, 0);
    const written = async () => {
      await new Promise((r) => setTimeout(r, 5));
    };
    const make = () => new QueryClient();
    return { store, persister, written, make, owner: () => owner.id };
  }

  it("saves nothing while nobody is signed in", async () => {
    const { store, persister, written, make, owner } = await setUp({ id: null });
    const queryClient = make();
    queryClient.setQueryData(["folders", 1], { n: 1 });
    await saveOwnedCache({ queryClient, persister, owner });
    await written();
    expect(store.data.size).toBe(0);
  });

  it("restores only the owner's copy, and drops another user's", async () => {
    const who = { id: "7" as string | null };
    const { store, persister, written, make, owner } = await setUp(who);
    const mine = make();
    mine.setQueryData(["folders", 1], { n: 1 });
    mine.setQueryData(["chats", 1], { secret: "never saved" });
    await saveOwnedCache({ queryClient: mine, persister, owner });
    await written();
    expect(String(store.data.get(PERSIST_KEY))).not.toContain("never saved");

    const sameUser = make();
    await restoreOwnedCache({ queryClient: sameUser, persister, owner });
    expect(sameUser.getQueryData(["folders", 1])).toEqual({ n: 1 });

    who.id = "8";
    const otherUser = make();
    await restoreOwnedCache({ queryClient: otherUser, persister, owner });
    expect(otherUser.getQueryData(["folders", 1])).toBeUndefined();
    expect(store.data.has(PERSIST_KEY)).toBe(false);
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
