import { SESSION_KEYS } from "@/core/shared/storage";

/** Milliseconds and names of presence reporting. */
export const PRESENCE = {
  activityIntervalMs: 240_000,
  heartbeatIntervalMs: 30_000,
  idleThresholdMs: 1_800_000,
  desktopPollMs: 30_000,
  activitySpacingMs: 5000,
  dndHoldMs: 5000,
  idleChannel: "kvor-user-idle",
} as const;

/** This window's connection id: kept in session storage so a reload keeps it, new per window. */
export function connectionId(): string {
  try {
    const stored = sessionStorage.getItem(SESSION_KEYS.connectionId);
    if (stored) return stored;
    const fresh = crypto.randomUUID();
    sessionStorage.setItem(SESSION_KEYS.connectionId, fresh);
    return fresh;
  } catch {
    return (fallbackId ??= crypto.randomUUID());
  }
}
let fallbackId: string | undefined;

export interface OnlineUser {
  id: unknown;
  name: string;
  status: unknown;
  away_type: unknown;
}

/** Maps the enterprise presence answer (`users`) to the context's `onlineUsers`. */
export function onlineUsersOf(answer: unknown): OnlineUser[] {
  const users =
    answer !== null && typeof answer === "object" ? (answer as { users?: unknown }).users : undefined;
  if (!Array.isArray(users)) return [];
  return users
    .filter((entry): entry is Record<string, unknown> => entry !== null && typeof entry === "object")
    .map((entry) => ({
      id: entry.user_id,
      name: "",
      status: entry.status,
      away_type: entry.away_type ?? null,
    }));
}

/**
 * Remembers a do-not-disturb value for a while after the user switched it, so that a
 * `presence.updated` produced before the server saw the change does not flip it back.
 */
export function createDndHold(now: () => number = Date.now, holdMs: number = PRESENCE.dndHoldMs) {
  let held: { value: boolean; until: number } | null = null;
  return {
    hold(value: boolean) {
      held = { value, until: now() + holdMs };
    },
    clear() {
      held = null;
    },
    held(incoming: boolean): boolean {
      if (held && now() < held.until && incoming !== held.value) return held.value;
      return incoming;
    },
  };
}

export type DndHold = ReturnType<typeof createDndHold>;

export interface DndSwitchDeps {
  /** Applies a value to the switch and the signed-in user. */
  apply: (value: boolean) => void;
  post: (value: boolean) => Promise<unknown>;
  notify: (outcome: "dnd_activated" | "dnd_deactivated" | "error_updating_status") => void;
}

/**
 * The do-not-disturb switch: applied at once and held, then sent; a failure restores the
 * previous value (switch, user and hold). A change while another is being sent is ignored.
 */
export function createDndSwitch(hold: DndHold) {
  let sending = false;
  return async function toggle(previous: boolean, next: boolean, deps: DndSwitchDeps): Promise<void> {
    if (sending) return;
    sending = true;
    deps.apply(next);
    hold.hold(next);
    try {
      await deps.post(next);
      deps.notify(next ? "dnd_activated" : "dnd_deactivated");
    } catch {
      deps.apply(previous);
      hold.hold(previous);
      deps.notify("error_updating_status");
    } finally {
      sending = false;
    }
  };
}
