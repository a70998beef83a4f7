/**
 * Opens the environment registration dialog from anywhere: the dialog is mounted once in the
 * signed-in layout and follows this store.
 */
import { useSyncExternalStore } from "react";

export interface RegistrationRequest {
  /** "replace": the new environment replaces `oldEnvironmentId`, which cannot be deleted alone. */
  mode: "create" | "replace";
  oldEnvironmentId?: number;
  /** A folder to preselect; the dialog then opens on the environment choice. */
  folderId?: number | null;
  /** The choice made when the dialog opens; without it (and without a folder) the user picks. */
  option?: "folder" | "environment";
}

export interface OpenRegistration extends RegistrationRequest {
  /** Grows with every opening, so the dialog can tell a new request from the one it shows. */
  serial: number;
}

let current: OpenRegistration | null = null;
let serial = 0;
const listeners = new Set<() => void>();

function publish(next: OpenRegistration | null) {
  current = next;
  for (const listener of listeners) listener();
}

export function openEnvironmentRegistration(request: RegistrationRequest = { mode: "create" }): void {
  serial += 1;
  publish({ ...request, serial });
}

export function closeEnvironmentRegistration(): void {
  if (current) publish(null);
}

export function currentRegistration(): OpenRegistration | null {
  return current;
}

export function subscribeRegistration(listener: () => void): () => void {
  listeners.add(listener);
  return () => listeners.delete(listener);
}

/** The open request, or null while the dialog is closed. */
export function useRegistrationRequest(): OpenRegistration | null {
  return useSyncExternalStore(subscribeRegistration, currentRegistration, currentRegistration);
}
