/** The protocol's connection states. */
export type ConnectionState =
  "initialized" | "connecting" | "connected" | "unavailable" | "failed" | "disconnected";

const LOST: ReadonlySet<string> = new Set(["unavailable", "failed", "disconnected"]);

export interface ReconnectWatchOptions {
  state: () => string;
  connect: () => void;
  /** Raised once per recovery, on the first "connected" after the connection was lost. */
  onRecovered: () => void;
  /** Raised on every "connected", the first one included. */
  onConnected: () => void;
}

/**
 * Follows the main connection's states: remembers a loss, reports one recovery on the
 * next "connected", and asks for a connection when a trigger fires while the connection
 * is neither connected nor connecting. Leaving "connected" counts as a loss too: the
 * protocol layer goes straight back to "connecting" when the socket drops, and a quick
 * recovery never passes through "unavailable", yet events may have been missed.
 */
export function createReconnectWatch(options: ReconnectWatchOptions) {
  let lost = false;
  let previous = "";
  const trigger = () => {
    const state = options.state();
    if (state !== "connected" && state !== "connecting") options.connect();
  };
  return {
    trigger,
    stateChanged(current: string) {
      if (LOST.has(current) || (previous === "connected" && current !== "connected")) lost = true;
      previous = current;
      if (current === "connected") {
        options.onConnected();
        if (lost) {
          lost = false;
          options.onRecovered();
        }
      }
      if (current === "unavailable" || current === "failed") trigger();
    },
  };
}
