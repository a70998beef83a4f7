import { channelNames } from "./channels";
import { handlerFor, isProtocolEvent } from "./dispatch";
import type { SubscriptionTable } from "./subscriptions";

export type PushHandler = (payload: unknown) => void;
export type HandlerMap = Readonly<Record<string, PushHandler>>;

/** The part of a protocol channel the bindings use. */
export interface BindableChannel {
  bind(event: string, callback: (payload: unknown) => void): unknown;
  unbind(event: string, callback: (payload: unknown) => void): unknown;
  bind_global(callback: (event: string, payload: unknown) => void): unknown;
  unbind_global(callback: (event: string, payload: unknown) => void): unknown;
}

/**
 * Holds `private-enterprise.<id>` and binds each handler under its event name and under
 * the same name with a leading "." (the server may send either). Returns the function that
 * unbinds exactly these handlers and releases the channel.
 */
export function bindEnterpriseChannel<C extends BindableChannel>(
  table: SubscriptionTable<C>,
  enterpriseId: number | string,
  handlers: () => HandlerMap,
): () => void {
  const name = channelNames.enterprise(enterpriseId);
  return bindUserScoped(table, name, handlers);
}

/**
 * Holds a channel and binds one handler for every event, which calls the handler
 * registered under the incoming name, else under that name without one leading ".". The
 * handler map is read when the event arrives, so a screen's re-render never re-subscribes.
 */
export function bindUserScoped<C extends BindableChannel>(
  table: SubscriptionTable<C>,
  name: string,
  handlers: () => HandlerMap,
  /** When given, a handler that throws is logged under this label and the event goes on to the other binders. */
  isolateAs?: string,
): () => void {
  const channel = table.hold(name);
  const listener = (event: string, payload: unknown) => {
    if (isProtocolEvent(event)) return;
    const handler = handlerFor(handlers(), event);
    if (!handler) return;
    if (isolateAs === undefined) {
      handler(payload);
      return;
    }
    try {
      handler(payload);
    } catch (error) {
      console.error(`[${isolateAs}] handler threw for event=${event}`, error);
    }
  };
  channel.bind_global(listener);
  let bound = true;
  return () => {
    if (!bound) return;
    bound = false;
    channel.unbind_global(listener);
    table.release(name);
  };
}
