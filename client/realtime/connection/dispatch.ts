type Handler = (payload: unknown) => void;

/** The name under which a map may register one handler for every event it names nowhere else. */
export const ANY_EVENT = "*";

/**
 * Picks the handler for an incoming event name: the one registered under the name as it
 * came, else under the name without one leading ".", else the map's `ANY_EVENT` handler.
 */
export function handlerFor(
  handlers: Readonly<Record<string, Handler>>,
  incoming: string,
): Handler | undefined {
  if (Object.hasOwn(handlers, incoming)) return handlers[incoming];
  const stripped = incoming.startsWith(".") ? incoming.slice(1) : incoming;
  if (Object.hasOwn(handlers, stripped)) return handlers[stripped];
  return Object.hasOwn(handlers, ANY_EVENT) ? handlers[ANY_EVENT] : undefined;
}

/** Protocol events (`pusher:…`, `pusher_internal:…`) never reach screen handlers. */
export const isProtocolEvent = (name: string) =>
  name.startsWith("pusher:") || name.startsWith("pusher_internal:");
