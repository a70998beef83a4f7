/**
 * The safe form of a path taken from a link, a deep link or a query parameter: tabs and
 * line breaks removed, trimmed, starting with "/" and with a second character that is
 * neither "/" nor "\" (which browsers would read as another host). Null otherwise.
 */
export function safeInternalPath(raw: string | null | undefined): string | null {
  if (typeof raw !== "string") return null;
  const path = raw.replace(/[\t\n\r]/g, "").trim();
  if (!path.startsWith("/")) return null;
  const second = path.charAt(1);
  if (second === "/" || second === "\\") return null;
  return path;
}
