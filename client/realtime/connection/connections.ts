import Pusher, { type Channel } from "pusher-js";
import { setSocketIdSource } from "@/core/api/client";
import { onSignOut } from "@/core/auth/signOutHooks";
import { settings } from "@/core/settings/settings";
import { emitWindowEvent } from "@/core/shared/events";
import { channelAuthorizer } from "./authorizer";
import { createReconnectWatch } from "./reconnect";
import { SubscriptionTable } from "./subscriptions";

export interface PushConnection {
  pusher: Pusher;
  table: SubscriptionTable<Channel>;
}

const connectedListeners = new Set<() => void>();

/** Runs on every "connected" of the main connection (the first one included). */
export function onMainConnected(listener: () => void): () => void {
  connectedListeners.add(listener);
  return () => {
    connectedListeners.delete(listener);
  };
}

const trimmed = (url: string) => url.replace(/\/+$/, "");

function create(apiUrl: string, main: boolean): PushConnection {
  const pusher = new Pusher(settings.pushKey, {
    cluster: "mt1",
    wsHost: settings.pushHost,
    wsPort: settings.pushPort,
    wssPort: settings.pushPort,
    forceTLS: settings.pushTls,
    enabledTransports: ["ws", "wss"],
    disableStats: true,
    ...(main ? { activityTimeout: 30_000, pongTimeout: 10_000 } : {}),
    channelAuthorization: {
      endpoint: `${trimmed(apiUrl)}/broadcasting/auth`,
      transport: "ajax",
      customHandler: channelAuthorizer({
        endpoint: `${trimmed(apiUrl)}/broadcasting/auth`,
        withEnterprise: main,
      }),
    },
  });
  const table = new SubscriptionTable<Channel>({
    subscribe: (name) => pusher.subscribe(name),
    unsubscribe: (name) => pusher.unsubscribe(name),
  });
  return { pusher, table };
}

let mainConnection: PushConnection | null = null;
let paymentsConnection: PushConnection | null = null;

function startMain(connection: PushConnection) {
  const { pusher } = connection;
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

/** The main connection, created on first use and kept for the page's life. */
export function mainPush(): PushConnection {
  if (!mainConnection) {
    mainConnection = create(settings.apiUrl, true);
    startMain(mainConnection);
  }
  return mainConnection;
}

/** The payments connection; it reconnects on the protocol layer's own schedule only. */
export function paymentsPush(): PushConnection {
  paymentsConnection ??= create(settings.paymentsApiUrl, false);
  return paymentsConnection;
}

/** Both connections, opened when the page starts, before sign-in. */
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
  connection.pusher.disconnect();
  connection.pusher.connect();
}

onSignOut(() => {
  if (mainConnection) leaveAndReconnect(mainConnection);
  if (paymentsConnection) leaveAndReconnect(paymentsConnection);
});
