import type { ChannelAuthorizationCallback } from "pusher-js";
import { deriveScope, storedSelections } from "@/core/api/scope";
import { LOCAL_KEYS, readText } from "@/core/shared/storage";

export interface AuthorizerOptions {
  endpoint: string;
  /** Main connection only: send the enterprise in use as `X-Enterprise-Id`. */
  withEnterprise: boolean;
  fetchImpl?: typeof fetch;
  routePath?: () => string;
}

interface AuthData {
  auth: string;
  channel_data?: string;
  shared_secret?: string;
}

function isAuthData(value: unknown): value is AuthData {
  return (
    value !== null && typeof value === "object" && typeof (value as { auth?: unknown }).auth === "string"
  );
}

/**
 * Authorises a private or presence channel with the platform's fetch: the bearer token and,
 * on the main connection, the enterprise of the route (else the window's selection). Only a
 * 2xx answer whose body carries an `auth` text is handed to the protocol layer; anything else
 * fails that one subscription.
 */
export function channelAuthorizer(options: AuthorizerOptions) {
  return (
    params: { socketId: string; channelName: string },
    callback: ChannelAuthorizationCallback,
  ): void => {
    const doFetch = options.fetchImpl ?? fetch;
    const headers: Record<string, string> = { "Content-Type": "application/json" };
    const token = readText("local", LOCAL_KEYS.token);
    if (token) headers.Authorization = `Bearer ${token}`;
    if (options.withEnterprise) {
      const path = options.routePath ? options.routePath() : window.location.pathname;
      const uuid = deriveScope(path, storedSelections()).enterpriseUuid;
      if (uuid) headers["X-Enterprise-Id"] = uuid;
    }
    void (async () => {
      try {
        const response = await doFetch(options.endpoint, {
          method: "POST",
          headers,
          body: JSON.stringify({ socket_id: params.socketId, channel_name: params.channelName }),
        });
        if (!response.ok) throw new Error(`channel authorisation refused (${response.status})`);
        const body: unknown = await response.json();
        if (!isAuthData(body)) throw new Error("channel authorisation answer without auth");
        callback(null, body);
      } catch (error) {
        callback(error instanceof Error ? error : new Error("channel authorisation failed"), null);
      }
    })();
  };
}
