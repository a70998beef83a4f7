/** Attachment rules of the composer and the text it sends. */
export const MAX_FILES = 10;
export const MAX_FILE_BYTES = 50 * 1024 * 1024;

/**
 * Adds files within the limits: files over `maxBytes` (50 MB unless given) are refused by
 * name, and at most `maxFiles` (10) are kept.
 */
export function addFiles(
  current: readonly File[],
  incoming: readonly File[],
  maxBytes = MAX_FILE_BYTES,
  maxFiles = MAX_FILES,
) {
  const tooLarge: string[] = [];
  const files = [...current];
  let overLimit = false;
  for (const file of incoming) {
    if (file.size > maxBytes) {
      tooLarge.push(file.name);
      continue;
    }
    if (files.length >= maxFiles) {
      overLimit = true;
      continue;
    }
    files.push(file);
  }
  return { files, tooLarge, overLimit };
}

/** The draft as sent: lines holding only an empty list marker removed, then trimmed. */
export function composeText(draft: string): string {
  return draft
    .split("\n")
    .filter((line) => !/^\s*(\d+\.|-)\s*$/.test(line))
    .join("\n")
    .trim();
}

export function formatSize(bytes: number): string {
  if (bytes < 1024) return `${bytes} B`;
  const units = ["KB", "MB", "GB"];
  let value = bytes / 1024;
  let unit = 0;
  while (value >= 1024 && unit < units.length - 1) {
    value /= 1024;
    unit += 1;
  }
  return `${value.toFixed(1)} ${units[unit]}`;
}
