export type CodeMode = "digits" | "alphanumeric";

/** Cleans typed or pasted text: digits only, or upper-case letters and digits; at most `length` characters. */
export function cleanCode(text: string, mode: CodeMode, length = 6): string {
  const cleaned = mode === "digits" ? text.replace(/\D/g, "") : text.toUpperCase().replace(/[^A-Z0-9]/g, "");
  return cleaned.slice(0, length);
}
