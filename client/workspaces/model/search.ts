/** The board search: one word for the server, every word matched locally on titles. */

const collapseRuns = (text: string) => text.replace(/(.)\1{2,}/g, "$1").replace(/(.)\1+$/, "$1");

/** The single word sent to the server: the term itself, or its longest word (first on ties). */
export function reduceSearch(term: string): string {
  const words = term.trim().split(/\s+/).filter(Boolean);
  if (words.length === 0) return "";
  const longest = words.reduce((best, word) => (word.length > best.length ? word : best));
  return collapseRuns(longest);
}

const collapseAll = (text: string) => text.toLowerCase().replace(/(.)\1+/g, "$1");

/** With two or more words, a matcher requiring every word in the title; else null (no local filter). */
export function localTitleMatcher(term: string): ((title: string) => boolean) | null {
  const words = term.trim().split(/\s+/).filter(Boolean);
  if (words.length < 2) return null;
  const wanted = words.map(collapseAll);
  return (title) => {
    const haystack = collapseAll(title);
    return wanted.every((word) => haystack.includes(word));
  };
}
