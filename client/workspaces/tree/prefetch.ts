/**
 * Hover prefetch of an environment's members and first board page: a row hovered for
 * 1500 ms (the timer restarts on re-entry and stops on leaving) or clicked loads them,
 * at most once per environment every 15 s; a load already running is awaited, not
 * repeated; the current environment is never loaded.
 */
import type { QueryClient } from "@tanstack/react-query";
import { cardApi } from "../api/cardApi";
import { workspaceKeys, type BoardArgs } from "../api/keys";
import { listingParams, normaliseBoard } from "../board/boardData";

export const HOVER_DELAY_MS = 1500;
export const PREFETCH_INTERVAL_MS = 15_000;

export interface PrefetchClock {
  now: () => number;
  setTimeout: (run: () => void, ms: number) => unknown;
  clearTimeout: (handle: unknown) => void;
}

const realClock: PrefetchClock = {
  now: () => Date.now(),
  setTimeout: (run, ms) => setTimeout(run, ms),
  clearTimeout: (handle) => clearTimeout(handle as ReturnType<typeof setTimeout>),
};

export class PrefetchScheduler {
  private readonly timers = new Map<number, unknown>();
  private readonly running = new Map<number, Promise<void>>();
  private readonly lastStart = new Map<number, number>();
  private current: number | null = null;

  constructor(
    private readonly load: (environmentId: number) => Promise<unknown>,
    private readonly isCurrent: (environmentId: number) => boolean = (environmentId) =>
      environmentId === this.current,
    private readonly clock: PrefetchClock = realClock,
  ) {}

  /** The environment open now, which is never prefetched. */
  setCurrent(environmentId: number | null): void {
    this.current = environmentId;
  }

  /** The pointer entered the row: (re)start its timer. */
  enter(environmentId: number): void {
    this.leave(environmentId);
    this.timers.set(
      environmentId,
      this.clock.setTimeout(() => {
        this.timers.delete(environmentId);
        void this.run(environmentId);
      }, HOVER_DELAY_MS),
    );
  }

  /** The pointer left the row: its timer stops. */
  leave(environmentId: number): void {
    const timer = this.timers.get(environmentId);
    if (timer !== undefined) this.clock.clearTimeout(timer);
    this.timers.delete(environmentId);
  }

  /** Loads now unless throttled; resolves when the (possibly already running) load ends. */
  run(environmentId: number): Promise<void> {
    if (this.isCurrent(environmentId)) return Promise.resolve();
    const running = this.running.get(environmentId);
    if (running) return running;
    const last = this.lastStart.get(environmentId);
    if (last !== undefined && this.clock.now() - last < PREFETCH_INTERVAL_MS) return Promise.resolve();
    this.lastStart.set(environmentId, this.clock.now());
    const promise = this.load(environmentId)
      .then(
        () => undefined,
        () => undefined,
      )
      .finally(() => this.running.delete(environmentId));
    this.running.set(environmentId, promise);
    return promise;
  }

  dispose(): void {
    for (const timer of this.timers.values()) this.clock.clearTimeout(timer);
    this.timers.clear();
  }
}

/**
 * The board arguments of an environment's board as the board screen first asks for it,
 * so that the prefetched page lands under the key the board reads.
 */
export const firstBoardArgs = (environmentId: number): BoardArgs => ({
  environmentId,
  search: "",
  order: "asc",
  sortBy: "sort",
  filters: {},
});

export const environmentMembersKey = (environmentId: number) => [
  "environment-members",
  String(environmentId),
];

/** Loads the members (fresh 5 minutes) and the first board page (fresh 30 s) into the cache. */
export function prefetchEnvironment(client: QueryClient, environmentId: number): Promise<unknown> {
  const args = firstBoardArgs(environmentId);
  return Promise.all([
    client
      .query({
        queryKey: environmentMembersKey(environmentId),
        queryFn: () => cardApi.seePermissions(environmentId),
        staleTime: 5 * 60_000,
      })
      .catch(() => undefined),
    client
      .query({
        queryKey: workspaceKeys.environmentBoard(args),
        queryFn: async () => normaliseBoard(await cardApi.board(environmentId, listingParams(args))),
        staleTime: 30_000,
      })
      .catch(() => undefined),
  ]);
}
