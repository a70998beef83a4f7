import Pusher, { type Channel } from "pusher-js";
import { settings } from "@/core/settings/settings";
import { channelAuthorizer } from "./authorizer";

const trimmed = (url: string) => url.replace(/\/+$/, "");

/** A protocol client for the push service behind `apiUrl`'s channel authorisation. */
export function createProtocolClient(apiUrl: string, main: boolean): Pusher {
  return new Pusher(settings.pushKey, {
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
}

export type { Channel, Pusher };
