/** Picks the message key for an HTTP status from a table, else the default. */
export function statusToMessage(
  map: Readonly<Record<number, string>>,
  fallback: string,
  status: number | null | undefined,
): string {
  if (typeof status === "number" && Object.prototype.hasOwnProperty.call(map, status))
    return map[status] ?? fallback;
  return fallback;
}
