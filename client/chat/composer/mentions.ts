/**
 * The mention list of the message field: the "@…" being typed at the caret, the people it
 * names, and the text once one is chosen. The field keeps "@Full Name", which the markup
 * renderer shows as a mention of a known person.
 */
import type { Person } from "../markup/tokenize";

export interface MentionQuery {
  /** Index of the "@". */
  start: number;
  /** What follows it up to the caret. */
  query: string;
}

const MAX_QUERY = 40;

/** The mention being typed: an "@" at the start or after white space, up to the caret, on one line. */
export function mentionQueryAt(text: string, caret: number): MentionQuery | null {
  const from = Math.max(0, caret - MAX_QUERY - 1);
  const at = text.lastIndexOf("@", caret - 1);
  if (at < from || at < 0) return null;
  if (at > 0 && !/\s/.test(text.charAt(at - 1))) return null;
  const query = text.slice(at + 1, caret);
  // A name has single spaces between words; a newline, a leading or a double space ends it.
  if (/\n/.test(query) || /^\s/.test(query) || /\s\s/.test(query)) return null;
  return { start: at, query };
}

const fold = (value: string) =>
  value
    .normalize("NFD")
    .replace(/\p{Diacritic}/gu, "")
    .toLocaleLowerCase("pt-BR");

/** People whose name, or one of its words, begins with the query (accents and case ignored), first names first. */
export function mentionCandidates(people: readonly Person[], query: string, limit = 8): Person[] {
  const wanted = fold(query.trim());
  const seen = new Set<string>();
  const starts: Person[] = [];
  const words: Person[] = [];
  for (const person of people) {
    const key = String(person.id);
    if (seen.has(key) || person.name.trim() === "") continue;
    seen.add(key);
    const name = fold(person.name);
    if (name.startsWith(wanted)) starts.push(person);
    else if (name.split(/\s+/).some((word) => word.startsWith(wanted))) words.push(person);
  }
  const collator = new Intl.Collator("pt-BR");
  starts.sort((a, b) => collator.compare(a.name, b.name));
  words.sort((a, b) => collator.compare(a.name, b.name));
  return [...starts, ...words].slice(0, limit);
}

/** The text with the query replaced by "@Name " and the caret after it. */
export function applyMention(
  text: string,
  mention: MentionQuery,
  caret: number,
  person: Person,
): { text: string; caret: number } {
  const inserted = `@${person.name} `;
  const rest = text.slice(caret).replace(/^ /, "");
  return { text: text.slice(0, mention.start) + inserted + rest, caret: mention.start + inserted.length };
}

/** Ids of the people the text mentions as "@Name" (whole names, longest first), for the message's mention list. */
export function mentionedIds(text: string, people: readonly Person[]): string[] {
  const byLength = [...people].sort((a, b) => b.name.length - a.name.length);
  const found = new Set<string>();
  const lower = text.toLocaleLowerCase("pt-BR");
  for (let i = lower.indexOf("@"); i >= 0; i = lower.indexOf("@", i + 1)) {
    if (i > 0 && !/\s/.test(lower.charAt(i - 1))) continue;
    for (const person of byLength) {
      const name = person.name.toLocaleLowerCase("pt-BR");
      const after = lower.charAt(i + 1 + name.length);
      if (name !== "" && lower.startsWith(name, i + 1) && (after === "" || !/[\p{L}\p{N}_]/u.test(after))) {
        found.add(String(person.id));
        break;
      }
    }
  }
  return [...found];
}
