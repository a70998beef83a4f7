/** The notification permission as the shell or the platform reports it. */
export type PermissionStatus = "granted" | "denied" | "default" | "unsupported";

export const asPermission = (value: unknown): PermissionStatus =>
  value === "granted" || value === "denied" || value === "default" ? value : "unsupported";

/** Reasons why notifications would not reach the user, as translation keys. */
export function notificationHints(permission: PermissionStatus): string[] {
  if (permission === "denied") return ["notifications.os_denied_hint"];
  if (permission === "default") return ["notifications.os_default_hint"];
  return [];
}
