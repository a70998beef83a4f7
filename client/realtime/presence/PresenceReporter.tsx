import { usePresenceReporting } from "./usePresence";

/** Runs the window's presence reporting while a user is signed in; renders nothing. */
export function PresenceReporter() {
  usePresenceReporting();
  return null;
}
