type Handler = (payload: unknown) => void;

/**
 * Picks the handler for an incoming event name: the one registered under the name as it
 * came, else under the name without one leading ".".
 */
export function handlerFor(
  handlers: Readonly<Record<string, Handler>>,
  incoming: string,
): Handler | undefined {
  if (Object.hasOwn(handlers, incoming)) return handlers[incoming];
  const stripped = incoming.startsWith(".") ? incoming.slice(1) : incoming;
  return Object.hasOwn(handlers, stripped) ? handlers[stripped] : undefined;
}

/** Protocol events (`pusher:…`, `pusher_internal:…`) never reach screen handlers. */
export const isProtocolEvent = (name: string) =>
  name.startsWith("pusher:") || name.startsWith("pusher_internal:");
