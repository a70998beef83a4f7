import { PRESENCE } from "./presence";

export interface Timers {
  now: () => number;
  setTimeout: (fn: () => void, ms: number) => unknown;
  clearTimeout: (handle: unknown) => void;
  setInterval: (fn: () => void, ms: number) => unknown;
  clearInterval: (handle: unknown) => void;
}

export const realTimers: Timers = {
  now: () => Date.now(),
  setTimeout: (fn, ms) => setTimeout(fn, ms),
  clearTimeout: (handle) => clearTimeout(handle as ReturnType<typeof setTimeout>),
  setInterval: (fn, ms) => setInterval(fn, ms),
  clearInterval: (handle) => clearInterval(handle as ReturnType<typeof setInterval>),
};

/** A same-origin channel between the client's windows (BroadcastChannel in the page). */
export interface IdlePeers {
  post: (message: { type: "activity" }) => void;
  listen: (onMessage: (message: unknown) => void) => () => void;
}

/**
 * Idle detection from the page's own input: an activity counts at most once per 5 s,
 * clears the idle flag and restarts the 30-minute timer; activity of this window is
 * told to the others, and theirs counts here without being told again.
 */
export function createPageIdle(
  onIdleChange: (idle: boolean) => void,
  peers: IdlePeers | null,
  timers: Timers = realTimers,
) {
  let idle = false;
  let lastCounted = Number.NEGATIVE_INFINITY;
  let timer: unknown;
  const setIdle = (value: boolean) => {
    if (idle === value) return;
    idle = value;
    onIdleChange(value);
  };
  const restartTimer = () => {
    if (timer !== undefined) timers.clearTimeout(timer);
    timer = timers.setTimeout(() => setIdle(true), PRESENCE.idleThresholdMs);
  };
  const count = (fromHere: boolean) => {
    const now = timers.now();
    if (now - lastCounted < PRESENCE.activitySpacingMs) return;
    lastCounted = now;
    setIdle(false);
    restartTimer();
    if (fromHere) peers?.post({ type: "activity" });
  };
  restartTimer();
  const stopListening = peers?.listen((message) => {
    if (
      message !== null &&
      typeof message === "object" &&
      (message as { type?: unknown }).type === "activity"
    )
      count(false);
  });
  return {
    activity: () => count(true),
    isIdle: () => idle,
    stop() {
      if (timer !== undefined) timers.clearTimeout(timer);
      stopListening?.();
    },
  };
}

/**
 * Idle detection inside the shell: asks `get_idle_seconds` at once and every 30 s. A
 * negative answer means the shell cannot tell: polling stops for good and the page method
 * takes over. A failed call changes nothing.
 */
export function createShellIdle(
  askIdleSeconds: () => Promise<unknown>,
  onIdleChange: (idle: boolean) => void,
  fallBack: () => void,
  timers: Timers = realTimers,
) {
  let idle = false;
  let stopped = false;
  const stop = () => {
    stopped = true;
    timers.clearInterval(poll);
  };
  const ask = async () => {
    let seconds: unknown;
    try {
      seconds = await askIdleSeconds();
    } catch {
      return;
    }
    if (stopped || typeof seconds !== "number" || !Number.isFinite(seconds)) return;
    if (seconds < 0) {
      stop();
      fallBack();
      return;
    }
    const next = seconds * 1000 >= PRESENCE.idleThresholdMs;
    if (next !== idle) {
      idle = next;
      onIdleChange(next);
    }
  };
  const poll = timers.setInterval(() => void ask(), PRESENCE.desktopPollMs);
  void ask();
  return { stop };
}
