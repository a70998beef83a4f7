/**
 * The page side of the desktop shell's command bridge. Every function is a no-op in a
 * plain browser, where `window.__KVOR_HOST__` is absent.
 */
export interface HostEvent<P = unknown> {
  event: string;
  id: number;
  payload: P;
}

interface KvorHost {
  invoke<T = unknown>(command: string, args?: Record<string, unknown>): Promise<T>;
  listen(event: string, handler: (event: HostEvent) => void): () => void;
}

export function host(): KvorHost | null {
  if (typeof window === "undefined") return null;
  const bridge = (window as { __KVOR_HOST__?: KvorHost }).__KVOR_HOST__;
  return bridge && typeof bridge.invoke === "function" ? bridge : null;
}

/** Calls a host command; null in a browser. Rejections are the caller's to handle. */
export async function invokeHost<T = unknown>(
  command: string,
  args?: Record<string, unknown>,
): Promise<T | null> {
  const bridge = host();
  return bridge ? bridge.invoke<T>(command, args) : null;
}

/** Listens to a host event; returns the function that stops listening (a no-op in a browser). */
export function listenHost(event: string, handler: (payload: unknown) => void): () => void {
  const bridge = host();
  if (!bridge) return () => undefined;
  return bridge.listen(event, (e) => handler(e.payload));
}
