import { useCallback, useEffect, useState } from "react";
import { useTranslation } from "react-i18next";
import { toast } from "@/ui/toast";
import { platformName, isDesktop } from "@/core/api/platform";
import { useAuth } from "@/core/auth/AuthProvider";
import { settings } from "@/core/settings/settings";
import { emitWindowEvent } from "@/core/shared/events";
import { LOCAL_KEYS, readText } from "@/core/shared/storage";
import { channelNames } from "../connection/channels";
import { onMainConnected } from "../connection/connections";
import { useUserScopedChannel } from "../connection/hooks";
import { presenceApi } from "./api";
import { createPageIdle, createShellIdle, type IdlePeers } from "./idle";
import {
  PRESENCE,
  connectionId,
  createDndHold,
  createDndSwitch,
  onlineUsersOf,
  type OnlineUser,
} from "./presence";

const ignore = () => undefined;

/** One do-not-disturb hold per window, shared by the switch and the push handler. */
export const dndHold = createDndHold();

function broadcastPeers(): IdlePeers | null {
  if (typeof BroadcastChannel === "undefined") return null;
  const channel = new BroadcastChannel(PRESENCE.idleChannel);
  return {
    post: (message) => channel.postMessage(message),
    listen: (onMessage) => {
      const listener = (event: MessageEvent) => onMessage(event.data);
      channel.addEventListener("message", listener);
      return () => {
        channel.removeEventListener("message", listener);
        channel.close();
      };
    },
  };
}

/** Tells the server this window is gone; sent with keepalive so it outlives the page. */
export function sendGoodbye(): void {
  const token = readText("local", LOCAL_KEYS.token);
  const headers: Record<string, string> = { "Content-Type": "application/json" };
  if (token) headers.Authorization = `Bearer ${token}`;
  try {
    void fetch(`${settings.apiUrl.replace(/\/+$/, "")}/presence/disconnect`, {
      method: "POST",
      keepalive: true,
      headers,
      body: JSON.stringify({ connection_id: connectionId() }),
    }).catch(ignore);
  } catch {
    // the page is going away; nothing more to do
  }
}

/**
 * Presence reporting while a user is signed in: activity reports while visible and
 * focused, heartbeats every 30 s with this window's idle state, idle detection (the shell's
 * system idle time, else the page's own input), the goodbye on page exit, and the user's
 * own presence fields from `presence.updated`.
 */
export function usePresenceReporting(): void {
  const { user, isAuthenticated, setUserPresence, refreshCurrentUser } = useAuth();
  const userId = isAuthenticated ? (user?.id ?? null) : null;

  // Presence changes live in memory only: the stored user keeps its last signed-in copy.
  useUserScopedChannel(userId === null ? null : channelNames.user(userId), {
    "presence.updated": (payload) => {
      if (payload === null || typeof payload !== "object") return;
      const p = payload as { status?: unknown; away_type?: unknown; dnd?: unknown };
      setUserPresence({
        status: typeof p.status === "string" ? p.status : null,
        away_type: typeof p.away_type === "string" ? p.away_type : null,
        dnd: dndHold.held(p.dnd === true),
      });
    },
  });

  // activity reports
  useEffect(() => {
    if (userId === null) return;
    let timer: ReturnType<typeof setInterval> | undefined;
    const start = () => {
      if (timer !== undefined) return;
      void presenceApi.activity(platformName(), true).catch(ignore);
      timer = setInterval(() => {
        if (document.visibilityState === "visible")
          void presenceApi.activity(platformName(), true).catch(ignore);
      }, PRESENCE.activityIntervalMs);
    };
    const stop = () => {
      if (timer === undefined) return;
      clearInterval(timer);
      timer = undefined;
      void presenceApi.activity(platformName(), false).catch(ignore);
    };
    const onVisibility = () => (document.visibilityState === "visible" ? start() : stop());
    if (document.visibilityState === "visible") start();
    document.addEventListener("visibilitychange", onVisibility);
    window.addEventListener("focus", start);
    window.addEventListener("blur", stop);
    return () => {
      document.removeEventListener("visibilitychange", onVisibility);
      window.removeEventListener("focus", start);
      window.removeEventListener("blur", stop);
      stop();
    };
  }, [userId]);

  // heartbeats, idle detection and the goodbye
  useEffect(() => {
    if (userId === null) return;
    let idle = false;
    const beat = () =>
      void presenceApi.heartbeat(connectionId(), platformName(), idle ? "idle" : "active").catch(ignore);
    const onIdleChange = (value: boolean) => {
      idle = value;
      beat();
    };
    let pageIdle: ReturnType<typeof createPageIdle> | null = null;
    const onInput = () => pageIdle?.activity();
    const inputs = ["mousemove", "keydown", "mousedown", "pointerdown", "touchstart"] as const;
    const startPage = () => {
      pageIdle = createPageIdle(onIdleChange, broadcastPeers());
      for (const name of inputs) window.addEventListener(name, onInput, { passive: true });
    };
    const host = (window as { __KVOR_HOST__?: { invoke: (command: string) => Promise<unknown> } })
      .__KVOR_HOST__;
    const shellIdle =
      isDesktop() && host
        ? createShellIdle(() => host.invoke("get_idle_seconds"), onIdleChange, startPage)
        : null;
    if (!shellIdle) startPage();

    beat();
    const beats = setInterval(beat, PRESENCE.heartbeatIntervalMs);
    const onVisibility = () => {
      if (document.visibilityState !== "visible") return;
      pageIdle?.activity();
      beat();
      void refreshCurrentUser().catch(ignore);
    };
    document.addEventListener("visibilitychange", onVisibility);
    window.addEventListener("pagehide", sendGoodbye);
    return () => {
      clearInterval(beats);
      shellIdle?.stop();
      pageIdle?.stop();
      for (const name of inputs) window.removeEventListener(name, onInput);
      document.removeEventListener("visibilitychange", onVisibility);
      window.removeEventListener("pagehide", sendGoodbye);
    };
  }, [userId, refreshCurrentUser]);
}

/**
 * The presence snapshot of the current enterprise as `onlineUsers`: loaded when the
 * enterprise is set and on every "connected" of the main push connection; answers still
 * in flight when the enterprise changes are discarded.
 */
export function usePresenceSnapshot(enterpriseId: number | null): OnlineUser[] {
  const [state, setState] = useState<{ id: number | null; users: OnlineUser[] }>({ id: null, users: [] });
  useEffect(() => {
    if (enterpriseId === null) return;
    let live = true;
    const load = () => {
      presenceApi.snapshot(enterpriseId).then((answer) => {
        if (!live) return;
        const users = onlineUsersOf(answer);
        setState({ id: enterpriseId, users });
        emitWindowEvent("kvor:presence-snapshot", { members: users });
      }, ignore);
    };
    load();
    const stop = onMainConnected(load);
    return () => {
      live = false;
      stop();
    };
  }, [enterpriseId]);
  return state.id === enterpriseId && enterpriseId !== null ? state.users : EMPTY;
}
const EMPTY: OnlineUser[] = [];

const dndToggle = createDndSwitch(dndHold);

/** The do-not-disturb switch of the signed-in user: its value and the function that flips it. */
export function useDndSwitch(): [boolean, () => void] {
  const { t } = useTranslation();
  const { user, setUserPresence } = useAuth();
  const value = user?.dnd === true;
  const flip = useCallback(
    () =>
      void dndToggle(value, !value, {
        apply: (next) => setUserPresence({ dnd: next }),
        post: (next) => presenceApi.dnd(next),
        notify: (key) => (key === "error_updating_status" ? toast.error(t(key)) : toast.success(t(key))),
      }),
    [value, setUserPresence, t],
  );
  return [value, flip];
}
