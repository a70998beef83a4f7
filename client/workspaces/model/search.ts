/**
 * Search text: one word for the server, every word matched locally on titles (case, accents
 * and repeated letters ignored), ranking and highlighting of the matches.
 */

/** The typed words, trimmed; none for blank text. */
export const searchWords = (term: string): string[] => term.trim().split(/\s+/).filter(Boolean);

const collapseRuns = (text: string) => text.replace(/(.)\1{2,}/g, "$1").replace(/(.)\1+$/, "$1");

/** The single word sent to the server: the term itself, or its longest word (first on ties). */
export function reduceSearch(term: string): string {
  const words = searchWords(term);
  if (words.length === 0) return "";
  const longest = words.reduce((best, word) => (word.length > best.length ? word : best));
  return collapseRuns(longest);
}

/** With two or more words, a matcher requiring every word in the title; else null (no local filter). */
export function localTitleMatcher(term: string): ((title: string) => boolean) | null {
  return searchWords(term).length < 2 ? null : titleWordsMatcher(term);
}

/** Lower case without accents: "Reunião" and "reuniao" read alike. */
export function foldText(text: string): string {
  return text
    .normalize("NFD")
    .replace(/\p{M}+/gu, "")
    .toLowerCase();
}

interface FoldedChar {
  char: string;
  /** The span of the original text this character came from. */
  start: number;
  end: number;
}

/**
 * The text folded (no accents, lower case) with every run of equal characters collapsed to
 * one, each character remembering the span of the original text it stands for.
 */
function foldedIndex(text: string): FoldedChar[] {
  const out: FoldedChar[] = [];
  let offset = 0;
  for (const symbol of text) {
    const start = offset;
    offset += symbol.length;
    for (const char of foldText(symbol)) {
      const last = out[out.length - 1];
      if (last && last.char === char) last.end = offset;
      else out.push({ char, start, end: offset });
    }
  }
  return out;
}

const collapsedFold = (text: string) => foldText(text).replace(/(.)\1+/gu, "$1");

/**
 * A matcher requiring every typed word in the title, ignoring case, accents and repeated
 * letters; null for blank text.
 */
export function titleWordsMatcher(term: string): ((title: string) => boolean) | null {
  const wanted = searchWords(term).map(collapsedFold);
  if (wanted.length === 0) return null;
  return (title) => {
    const haystack = collapsedFold(title);
    return wanted.every((word) => haystack.includes(word));
  };
}

const collator = new Intl.Collator("pt-BR", { sensitivity: "base" });

/** Alphabetical order ignoring case and accents. */
export const compareTitles = (a: string, b: string) => collator.compare(a, b);

/**
 * Titles that start with the text first, then titles that contain it, then the rest; each
 * group alphabetical ignoring case and accents. The input is not changed.
 */
export function rankByTitle<T>(items: readonly T[], term: string, titleOf: (item: T) => string): T[] {
  const text = collapsedFold(term.trim().replace(/\s+/g, " "));
  const group = (title: string) => {
    if (text === "") return 0;
    const folded = collapsedFold(title);
    return folded.startsWith(text) ? 0 : folded.includes(text) ? 1 : 2;
  };
  return items
    .map((item) => ({ item, title: titleOf(item), group: group(titleOf(item)) }))
    .sort((a, b) => a.group - b.group || compareTitles(a.title, b.title))
    .map((entry) => entry.item);
}

/** A piece of a title and whether it is part of a match. */
export interface TitlePart {
  text: string;
  match: boolean;
}

/**
 * The title cut into plain and matched pieces: every place where a typed word occurs,
 * ignoring case, accents and repeated letters; overlapping matches join.
 */
export function highlightParts(title: string, term: string): TitlePart[] {
  const words = searchWords(term).map(collapsedFold).filter(Boolean);
  if (words.length === 0 || title === "") return title === "" ? [] : [{ text: title, match: false }];
  const index = foldedIndex(title);
  const folded = index.map((entry) => entry.char).join("");
  const ranges: [number, number][] = [];
  for (const word of words) {
    for (let at = folded.indexOf(word); at !== -1; at = folded.indexOf(word, at + word.length)) {
      const first = index[at];
      const last = index[at + word.length - 1];
      if (first && last) ranges.push([first.start, last.end]);
    }
  }
  ranges.sort((a, b) => a[0] - b[0]);
  const parts: TitlePart[] = [];
  let cursor = 0;
  for (const [start, end] of ranges) {
    if (end <= cursor) continue;
    const from = Math.max(start, cursor);
    if (from > cursor) parts.push({ text: title.slice(cursor, from), match: false });
    const previous = parts[parts.length - 1];
    if (previous?.match && from === cursor) previous.text += title.slice(from, end);
    else parts.push({ text: title.slice(from, end), match: true });
    cursor = end;
  }
  if (cursor < title.length) parts.push({ text: title.slice(cursor), match: false });
  return parts;
}
