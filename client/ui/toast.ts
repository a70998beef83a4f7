import { useSyncExternalStore, type ReactNode } from "react";
import type { ExternalToast } from "sonner";

/**
 * Toasts through sonner, whose code is not part of the first screen: it is fetched when the
 * page has painted and gone idle, or at the first toast if that comes sooner. A toast asked
 * for before then is shown as soon as the code is there (sonner's toaster replays the toasts
 * made before it mounted), and calls keep their order.
 */
type Sonner = typeof import("sonner");

let sonner: Sonner | undefined;
let pending: Promise<Sonner> | undefined;
const listeners = new Set<() => void>();

function load(): Promise<Sonner> {
  pending ??= import("sonner").then(
    (module) => {
      sonner = module;
      listeners.forEach((listener) => listener());
      return module;
    },
    (error: unknown) => {
      // a failed fetch (offline, a replaced version) is tried again at the next toast
      pending = undefined;
      throw error;
    },
  );
  return pending;
}

/** Calls waiting for the code, in order; undefined when none waits. */
let waiting: Promise<void> | undefined;
function run(call: (toast: Sonner["toast"]) => void): void {
  if (sonner && !waiting) {
    call(sonner.toast);
    return;
  }
  const next: Promise<void> = (waiting ?? Promise.resolve())
    .then(load)
    .then((module) => call(module.toast))
    .catch(() => undefined);
  waiting = next;
  void next.then(() => {
    if (waiting === next) waiting = undefined;
  });
}

type Message = ReactNode;
export const toast = {
  success: (message: Message, data?: ExternalToast) => run((t) => t.success(message, data)),
  error: (message: Message, data?: ExternalToast) => run((t) => t.error(message, data)),
  warning: (message: Message, data?: ExternalToast) => run((t) => t.warning(message, data)),
  message: (message: Message, data?: ExternalToast) => run((t) => t.message(message, data)),
  loading: (message: Message, data?: ExternalToast) => run((t) => t.loading(message, data)),
  dismiss: (id?: string | number) => run((t) => t.dismiss(id)),
};

/**
 * Fetches the toast code after the first screen: at the user's first key or pointer press,
 * or once the page has been idle for a few seconds, so that a later toast shows at once and
 * still shows when the network has gone.
 */
export function preloadToasts(): () => void {
  const events = ["pointerdown", "keydown"] as const;
  const start = () => {
    stop();
    void load().catch(() => undefined);
  };
  const timer = setTimeout(() => {
    if ("requestIdleCallback" in window) window.requestIdleCallback(start, { timeout: 2000 });
    else start();
  }, PRELOAD_AFTER_MS);
  const stop = () => {
    clearTimeout(timer);
    events.forEach((name) => window.removeEventListener(name, start, true));
  };
  events.forEach((name) => window.addEventListener(name, start, true));
  return stop;
}
const PRELOAD_AFTER_MS = 4000;

const subscribe = (listener: () => void) => {
  listeners.add(listener);
  return () => listeners.delete(listener);
};

/** sonner once it has loaded, else undefined: the toaster is drawn from then on. */
export function useSonner(): Sonner | undefined {
  return useSyncExternalStore(subscribe, () => sonner);
}
