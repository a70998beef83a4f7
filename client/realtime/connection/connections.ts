import type { Channel, Pusher } from "./protocol";
import { setSocketIdSource } from "@/core/api/client";
import { whenFirstScreenPainted } from "@/core/app/idle";
import { onSignOut } from "@/core/auth/signOutHooks";
import { settings } from "@/core/settings/settings";
import { emitWindowEvent } from "@/core/shared/events";
import type { BindableChannel } from "./bindings";
import { DeferredChannelSource } from "./deferred";
import { createReconnectWatch } from "./reconnect";
import { SubscriptionTable } from "./subscriptions";

/**
 * One push connection. Its channels can be held at once; the protocol client (pusher-js)
 * loads after the first screen is painted, and the channels held by then are subscribed
 * as soon as it is there.
 */
export interface PushConnection {
  table: SubscriptionTable<BindableChannel>;
  /** The protocol client once loaded, else null. */
  pusher: () => Pusher | null;
}

const connectedListeners = new Set<() => void>();

/** Runs on every "connected" of the main connection (the first one included). */
export function onMainConnected(listener: () => void): () => void {
  connectedListeners.add(listener);
  return () => {
    connectedListeners.delete(listener);
  };
}

interface Slot extends PushConnection {
  apiUrl: string;
  main: boolean;
  channels: DeferredChannelSource<Channel>;
  client: Pusher | null;
}

function create(apiUrl: string, main: boolean): Slot {
  const channels = new DeferredChannelSource<Channel>();
  const slot: Slot = {
    apiUrl,
    main,
    channels,
    client: null,
    table: new SubscriptionTable<BindableChannel>(channels),
    pusher: () => slot.client,
  };
  return slot;
}

function startMain(pusher: Pusher) {
  const watch = createReconnectWatch({
    state: () => pusher.connection.state,
    connect: () => pusher.connect(),
    onRecovered: () => emitWindowEvent("kvor:ws-reconnected"),
    onConnected: () => {
      for (const listener of [...connectedListeners]) listener();
    },
  });
  pusher.connection.bind("state_change", (states: { current: string }) => watch.stateChanged(states.current));
  window.addEventListener("online", watch.trigger);
  window.addEventListener("focus", watch.trigger);
  document.addEventListener("visibilitychange", () => {
    if (document.visibilityState === "visible") watch.trigger();
  });
  setSocketIdSource(() => {
    // empty until the first connection
    const id = pusher.connection.socket_id as string | undefined;
    return id ?? null;
  });
}

/** Hands the loaded protocol client to a connection: it connects and takes the held channels. */
function attach(slot: Slot, createClient: (apiUrl: string, main: boolean) => Pusher): void {
  if (slot.client) return;
  const pusher = createClient(slot.apiUrl, slot.main);
  slot.client = pusher;
  if (slot.main) startMain(pusher);
  slot.channels.connect({
    subscribe: (name) => pusher.subscribe(name),
    unsubscribe: (name) => pusher.unsubscribe(name),
  });
}

let mainConnection: Slot | null = null;
let paymentsConnection: Slot | null = null;
let loading = false;

const LOAD_RETRY_FIRST_MS = 2000;
const LOAD_RETRY_MAX_MS = 60_000;

/**
 * Loads the protocol client as soon as the first screen is painted and hands it to both
 * connections; a failed load (the network is down) is tried again with a growing pause.
 */
function loadProtocolClient(delay = LOAD_RETRY_FIRST_MS): void {
  if (loading) return;
  loading = true;
  whenFirstScreenPainted(() => {
    import("./protocol")
      .then(({ createProtocolClient }) => {
        for (const slot of [mainConnection, paymentsConnection]) if (slot) attach(slot, createProtocolClient);
      })
      .catch(() => {
        loading = false;
        setTimeout(() => loadProtocolClient(Math.min(delay * 2, LOAD_RETRY_MAX_MS)), delay);
      });
  });
}

/** The main connection, created on first use and kept for the page's life. */
export function mainPush(): PushConnection {
  if (!mainConnection) {
    mainConnection = create(settings.apiUrl, true);
    loadProtocolClient();
  }
  return mainConnection;
}

/** The payments connection; it reconnects on the protocol layer's own schedule only. */
export function paymentsPush(): PushConnection {
  if (!paymentsConnection) {
    paymentsConnection = create(settings.paymentsApiUrl, false);
    loadProtocolClient();
  }
  return paymentsConnection;
}

/** Both connections, opened with the signed-in frame (their protocol client after its first screen). */
export function startPushConnections(): void {
  mainPush();
  paymentsPush();
}

/**
 * At sign-out every channel is left and both connections reconnect, so the next user
 * gets a new socket id and no event of the old session can reach it.
 */
export function leaveAndReconnect(connection: PushConnection): void {
  connection.table.releaseAll();
  const pusher = connection.pusher();
  if (!pusher) return;
  pusher.disconnect();
  pusher.connect();
}

onSignOut(() => {
  if (mainConnection) leaveAndReconnect(mainConnection);
  if (paymentsConnection) leaveAndReconnect(paymentsConnection);
});
