/**
 * The in-page events screens use to tell one another about changes, as typed window
 * custom events.
 */
export interface WindowEvents {
  "kvor:ws-reconnected": undefined;
  "kvor:presence-snapshot": { members: unknown[] };
  "kvor:clear-environment": undefined;
  "kvor:environment-updated": Record<string, unknown>;
  "kvor:environment-deleted": { id: number | string };
  "kvor:environment-permission-updated": { id: number | string; role_environment: string | null };
  "kvor:environment-model-created": unknown;
  "kvor:environment-model-applied": unknown;
  "kvor:template-environment-pending": { templateId: unknown; name?: string; emoji?: string };
  "kvor:template-environment-done": { templateId: unknown; name?: string; emoji?: string };
  "kvor:template-environment-error": { templateId: unknown; name?: string; emoji?: string };
  "kvor:env-tags-updated": { environmentId: number | string };
  "kvor:env-columns-updated": { environmentId: number | string };
  "kvor:favorite-changed": undefined;
  "kvor:notification-permission-changed": undefined;
  "kvor:exit-onboarding": undefined;
  "card-updated": Record<string, unknown>;
  "card-deleted": Record<string, unknown>;
  "card-created-remote": Record<string, unknown>;
  "card-moved-remote": Record<string, unknown>;
  "cards-batch-updated": Record<string, unknown>;
}

export type WindowEventName = keyof WindowEvents;

export function emitWindowEvent<K extends WindowEventName>(
  name: K,
  ...detail: WindowEvents[K] extends undefined ? [] : [WindowEvents[K]]
): void {
  window.dispatchEvent(new CustomEvent(name, { detail: detail[0] }));
}

/** Listens to one event; returns the function that stops listening. */
export function onWindowEvent<K extends WindowEventName>(
  name: K,
  handler: (detail: WindowEvents[K]) => void,
): () => void {
  const listener = (event: Event) => handler((event as CustomEvent<WindowEvents[K]>).detail);
  window.addEventListener(name, listener);
  return () => window.removeEventListener(name, listener);
}
