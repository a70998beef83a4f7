import { QueryClient, QueryObserver } from "@tanstack/react-query";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { workspaceKeys } from "../api/keys";
import {
  lastSeqOf,
  noteBoardRead,
  noteOwnEvents,
  resyncAfterReconnect,
  sequenced,
  sequencedForUser,
} from "./eventSequence";

const ENV = 7;
const key = workspaceKeys.environmentBoard({ environmentId: ENV });

let client: QueryClient;
let reads: number;
let stopObserving: () => void;
let applied: number[];

beforeEach(() => {
  client = new QueryClient({ defaultOptions: { queries: { retry: false } } });
  reads = 0;
  applied = [];
  // the board on screen: an observed query whose every fetch counts as a read
  const observer = new QueryObserver(client, {
    queryKey: key,
    queryFn: () => {
      reads += 1;
      return Promise.resolve({ pipelines: [] });
    },
    staleTime: Infinity,
  });
  stopObserving = observer.subscribe(() => undefined);
});
afterEach(() => {
  stopObserving();
  client.clear();
});

const event = (seq?: number) =>
  sequenced(client, ENV, seq === undefined ? {} : { seq }, () => applied.push(seq ?? 0));
const flush = () => new Promise((done) => setTimeout(done, 0));

describe("environment events in commit order", () => {
  it("without numbers every event is applied as it comes", () => {
    event();
    event();
    expect(applied).toEqual([0, 0]);
    expect(lastSeqOf(client, ENV)).toBeNull();
  });

  it.each([
    { name: "in order", base: 4, seqs: [5, 6, 7], applied: [5, 6, 7], last: 7, rereads: 0 },
    { name: "already contained in the read", base: 4, seqs: [3, 4, 5], applied: [5], last: 5, rereads: 0 },
    { name: "a repeat", base: 4, seqs: [5, 5, 6], applied: [5, 6], last: 6, rereads: 0 },
    { name: "a gap waits for a read", base: 4, seqs: [5, 7, 8], applied: [5], last: 5, rereads: 1 },
    // this window's own writes are numbered in their answers and never echoed back
    { name: "own numbers fill the gap", base: 4, own: [5, 6], seqs: [7, 8], applied: [7, 8], last: 8, rereads: 0 },
    { name: "own number between others", base: 4, own: [6], seqs: [5, 7], applied: [5, 7], last: 7, rereads: 0 },
    { name: "own numbers of another board", base: 4, own: [5], other: true, seqs: [6], applied: [], last: 4, rereads: 1 },
  ])("$name", async ({ base, seqs, applied: expected, last, rereads, own = [], other = false }) => {
    await flush();
    const before = reads;
    noteBoardRead(client, ENV, base, key);
    if (own.length > 0)
      noteOwnEvents(client, {
        event_seqs: { [`private-enterprise.1.environment.${other ? ENV + 1 : ENV}`]: own },
      });
    for (const seq of seqs) event(seq);
    await flush();
    expect(applied).toEqual(expected);
    expect(lastSeqOf(client, ENV)).toBe(last);
    expect(reads - before).toBe(rereads);
  });

  it("after a gap, the read's number is the base and the waiting events above it are applied in order", () => {
    noteBoardRead(client, ENV, 4, key);
    event(7);
    event(6);
    event(9);
    // the read asked for on the gap answers at 6: 7 applies, 9 is another gap
    noteBoardRead(client, ENV, 6, key);
    expect(applied).toEqual([7]);
    expect(lastSeqOf(client, ENV)).toBe(7);
    noteBoardRead(client, ENV, 9, key);
    event(10);
    expect(applied).toEqual([7, 10]);
  });

  it("a read older than events already applied is read again", async () => {
    noteBoardRead(client, ENV, 4, key);
    event(5);
    event(6);
    await flush();
    const before = reads;
    noteBoardRead(client, ENV, 5, key);
    await flush();
    await flush();
    expect(reads - before).toBe(1);
    expect(lastSeqOf(client, ENV)).toBe(6);
  });

  it("after a reconnect the boards are read again and events wait for that read", async () => {
    noteBoardRead(client, ENV, 4, key);
    await flush();
    const before = reads;
    resyncAfterReconnect(client);
    event(5);
    await flush();
    expect(reads - before).toBe(1);
    expect(applied).toEqual([]);
    noteBoardRead(client, ENV, 4, key);
    expect(applied).toEqual([5]);
  });

  it("with no board on screen a jump is applied and the cached boards only marked stale", () => {
    stopObserving();
    noteBoardRead(client, ENV, 1, key);
    event(5);
    expect(applied).toEqual([5]);
    expect(lastSeqOf(client, ENV)).toBe(5);
  });
});

describe("private-task events on the user's channel", () => {
  it("the first number is the base, repeats are dropped, a jump refreshes the task caches", () => {
    const invalidate = vi.spyOn(client, "invalidateQueries");
    const seen: number[] = [];
    for (const seq of [3, 3, 4, 6]) sequencedForUser(client, 1, { seq }, () => seen.push(seq));
    expect(seen).toEqual([3, 4, 6]);
    expect(invalidate).toHaveBeenCalledWith({ queryKey: ["inbox"] });
  });
});
