/**
 * Workspace events in commit order. The server numbers each environment's events (`seq`,
 * +1 per event) and each board read carries the number it was read at (`event_seq`). Per
 * environment the client keeps the last number applied:
 *
 * - an event at or below it is already contained in what is cached: dropped;
 * - the next number is applied and becomes the last;
 * - a jump means events were missed (or the acting window's own, which the server does not
 *   echo): the boards are read again and the events that arrive meanwhile wait; the read's
 *   number becomes the last, and the waiting events above it are applied in order;
 * - a read older than events already applied has overwritten them: it is read again.
 *
 * - the numbers of this window's own writes come in the write's answer (`event_seqs`): they
 *   are passed over as if applied, so one's own move is no gap and needs no read.
 *
 * Events without a number (a server that does not send them) are applied as they come.
 * Private-task events on a user's own channel are numbered per user; no read gives that
 * number, so the first event sets the base and a jump re-reads the boards and task caches.
 */
import type { QueryClient, QueryKey } from "@tanstack/react-query";
import { KEY_NAMES } from "../api/keys";

/** Events held while the boards are read again; beyond this the read alone catches up. */
const MAX_WAITING = 500;
/** Own numbers kept while events below them are still on their way. */
const MAX_OWN = 1000;
/** A read asked for on a gap that has not come back after this long is asked for again. */
const RESYNC_RETRY_MS = 10_000;

interface Waiting {
  seq: number;
  apply: () => void;
}

interface Stream {
  lastSeq: number | null;
  resyncSince: number | null;
  waiting: Waiting[];
  /** Reads in a row that came back older than the last applied event. */
  staleReads: number;
  /** Numbers of this window's own events, not yet reached. */
  own: Set<number>;
}

const streamsOf = new WeakMap<QueryClient, Map<string, Stream>>();

function stream(client: QueryClient, name: string): Stream {
  let streams = streamsOf.get(client);
  if (!streams) {
    streams = new Map();
    streamsOf.set(client, streams);
  }
  let found = streams.get(name);
  if (!found) {
    found = { lastSeq: null, resyncSince: null, waiting: [], staleReads: 0, own: new Set() };
    streams.set(name, found);
  }
  return found;
}

const environmentStream = (environmentId: unknown) => `environment:${String(environmentId)}`;

/** Moves the last applied number over this window's own events that come next. */
function passOwn(state: Stream) {
  if (state.lastSeq === null) return;
  while (state.own.delete(state.lastSeq + 1)) state.lastSeq += 1;
  for (const seq of state.own) if (seq <= state.lastSeq) state.own.delete(seq);
}

/** The event's sequence number, or null when it carries none. */
export function seqOf(payload: unknown): number | null {
  if (payload === null || typeof payload !== "object") return null;
  const seq = (payload as { seq?: unknown }).seq;
  return typeof seq === "number" && Number.isInteger(seq) && seq > 0 ? seq : null;
}

const hasActiveBoard = (client: QueryClient, environmentId: unknown) =>
  client.getQueryCache().findAll({ queryKey: ["environment-board", String(environmentId)], type: "active" })
    .length > 0;

/** Reads the environment's shown board again, and its loaded later column pages. */
function rereadEnvironment(client: QueryClient, environmentId: unknown) {
  const env = String(environmentId);
  void client.invalidateQueries({ queryKey: ["environment-board", env], refetchType: "active" });
  // later pages have no observer: refetched whole when loaded, else only marked stale
  void client.refetchQueries({ queryKey: ["pipeline-cards-by-column", env], type: "all" });
}

function startResync(client: QueryClient, environmentId: unknown, state: Stream) {
  state.resyncSince = Date.now();
  rereadEnvironment(client, environmentId);
}

function drainWaiting(client: QueryClient, environmentId: unknown, state: Stream) {
  const waiting = state.waiting.sort((a, b) => a.seq - b.seq);
  state.waiting = [];
  for (const [index, event] of waiting.entries()) {
    passOwn(state);
    const last = state.lastSeq ?? 0;
    if (event.seq <= last) continue;
    if (event.seq !== last + 1) {
      state.waiting = waiting.slice(index);
      startResync(client, environmentId, state);
      return;
    }
    state.lastSeq = event.seq;
    event.apply();
  }
  passOwn(state);
}

/**
 * Applies an environment event in order (see above). `apply` runs now, later (after a
 * re-read) or never (already contained in the cache).
 */
export function sequenced(
  client: QueryClient,
  environmentId: unknown,
  payload: unknown,
  apply: () => void,
): void {
  const seq = seqOf(payload);
  if (seq === null) return apply();
  const state = stream(client, environmentStream(environmentId));
  if (state.resyncSince !== null) {
    if (state.waiting.length < MAX_WAITING) state.waiting.push({ seq, apply });
    if (Date.now() - state.resyncSince > RESYNC_RETRY_MS) startResync(client, environmentId, state);
    return;
  }
  if (state.lastSeq === null) {
    // No read has given a base yet: nothing shown can be out of order, apply as it comes.
    apply();
    return;
  }
  passOwn(state);
  if (seq <= state.lastSeq) return;
  if (seq === state.lastSeq + 1) {
    state.lastSeq = seq;
    apply();
    passOwn(state);
    return;
  }
  if (!hasActiveBoard(client, environmentId)) {
    // No board on screen: apply, and let the cached boards be read again when shown.
    state.lastSeq = seq;
    apply();
    void client.invalidateQueries({
      queryKey: ["environment-board", String(environmentId)],
      refetchType: "none",
    });
    return;
  }
  state.waiting.push({ seq, apply });
  startResync(client, environmentId, state);
}

/**
 * A board or column page read of the environment answered at `seq` (null: the server gives
 * no numbers). Ends a re-read and applies the events that waited for it.
 */
export function noteBoardRead(
  client: QueryClient,
  environmentId: unknown,
  seq: number | null,
  key: QueryKey,
): void {
  if (seq === null) return;
  const state = stream(client, environmentStream(environmentId));
  if (state.lastSeq !== null && seq < state.lastSeq && state.resyncSince === null) {
    // this answer was read before events already applied, and has replaced them
    state.staleReads += 1;
    if (state.staleReads <= 2) {
      setTimeout(() => void client.invalidateQueries({ queryKey: key, exact: true }), 0);
      return;
    }
  }
  state.staleReads = 0;
  const ahead = state.lastSeq !== null && seq > state.lastSeq && state.resyncSince === null;
  if (state.lastSeq === null || seq > state.lastSeq || state.resyncSince !== null) state.lastSeq = seq;
  state.resyncSince = null;
  if (ahead) {
    // The read holds events this window has not applied (its own, which the server does not
    // echo, or ones still on their way, which will now be dropped): the other copies of the
    // environment's columns are read again so that none misses them.
    const text = JSON.stringify(key);
    const others = (query: { queryKey: QueryKey }) => JSON.stringify(query.queryKey) !== text;
    const env = String(environmentId);
    void client.invalidateQueries({
      queryKey: ["environment-board", env],
      predicate: others,
      refetchType: "none",
    });
    void client.refetchQueries({
      queryKey: ["pipeline-cards-by-column", env],
      predicate: others,
      type: "all",
    });
  }
  drainWaiting(client, environmentId, state);
}

/** After the push connection comes back: events may have been missed, read the boards again. */
export function resyncAfterReconnect(client: QueryClient): void {
  const streams = streamsOf.get(client);
  if (!streams) return;
  for (const [name, state] of streams) {
    if (name.startsWith("user:")) {
      state.lastSeq = null;
      continue;
    }
    const environmentId = name.slice("environment:".length);
    if (state.lastSeq === null) continue;
    if (hasActiveBoard(client, environmentId)) startResync(client, environmentId, state);
    else state.lastSeq = null;
  }
}

/**
 * Applies a workspace event of the user's own channel in order: the first number seen is
 * the base; a repeat is dropped; after a jump the boards and task caches are read again and
 * the event is applied on top.
 */
export function sequencedForUser(
  client: QueryClient,
  userId: unknown,
  payload: unknown,
  apply: () => void,
): void {
  const seq = seqOf(payload);
  if (seq === null) return apply();
  const state = stream(client, `user:${String(userId)}`);
  passOwn(state);
  if (state.lastSeq !== null && seq <= state.lastSeq) return;
  const gap = state.lastSeq !== null && seq > state.lastSeq + 1;
  state.lastSeq = seq;
  apply();
  passOwn(state);
  if (gap) {
    for (const queryKey of [
      KEY_NAMES.environmentBoard,
      KEY_NAMES.pipelineCardsByColumn,
      KEY_NAMES.cardDataV2,
      KEY_NAMES.inbox,
    ])
      void client.invalidateQueries({ queryKey });
  }
}

const ENVIRONMENT_CHANNEL = /^private-enterprise\.\d+\.environment\.(\d+)$/;
const USER_CHANNEL = /^private-user\.(\d+)$/;

/**
 * A write's answer: its `event_seqs` (channel name → numbers) are this window's own events,
 * which the server sends to every other window but not back here. They count as applied.
 */
export function noteOwnEvents(client: QueryClient, answer: unknown): void {
  if (answer === null || typeof answer !== "object") return;
  const seqs = (answer as { event_seqs?: unknown }).event_seqs;
  if (seqs === null || typeof seqs !== "object" || Array.isArray(seqs)) return;
  for (const [channel, numbers] of Object.entries(seqs as Record<string, unknown>)) {
    if (!Array.isArray(numbers)) continue;
    const environment = ENVIRONMENT_CHANNEL.exec(channel);
    const user = USER_CHANNEL.exec(channel);
    const name = environment ? environmentStream(environment[1]) : user ? `user:${user[1]}` : null;
    if (name === null) continue;
    const state = stream(client, name);
    for (const seq of numbers)
      if (typeof seq === "number" && Number.isInteger(seq) && seq > 0 && state.own.size < MAX_OWN)
        state.own.add(seq);
    passOwn(state);
    if (environment && state.resyncSince === null && state.waiting.length > 0)
      drainWaiting(client, environment[1], state);
  }
}

/** The last applied number of an environment's events (for tests and diagnostics). */
export function lastSeqOf(client: QueryClient, environmentId: unknown): number | null {
  return streamsOf.get(client)?.get(environmentStream(environmentId))?.lastSeq ?? null;
}
