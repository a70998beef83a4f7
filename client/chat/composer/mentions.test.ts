import { describe, expect, it } from "vitest";
import { applyMention, mentionCandidates, mentionedIds, mentionQueryAt } from "./mentions";

const people = [
  { id: 1, name: "Mila Member" },
  { id: 2, name: "Marco Member" },
  { id: 3, name: "Olivia Owner" },
  { id: 4, name: "Álvaro Mattos" },
  { id: 5, name: "Mila" },
];

describe("mentionQueryAt", () => {
  it.each([
    ["@", 1, { start: 0, query: "" }],
    ["oi @mi", 6, { start: 3, query: "mi" }],
    ["oi @Mila M", 10, { start: 3, query: "Mila M" }],
    ["a\n@ma", 5, { start: 2, query: "ma" }],
    ["e-mail@x", 8, null], // inside a word
    ["@ mila", 6, null], // a space right after the @
    ["@mila  x", 8, null], // two spaces end a name
    ["@mi\nla", 6, null], // another line
    ["@mila e mais", 3, { start: 0, query: "mi" }], // only up to the caret
    [`@${"x".repeat(41)}`, 42, null], // too long to be a name
  ])("%j at %i", (text, caret, expected) => {
    expect(mentionQueryAt(text, caret)).toEqual(expected);
  });
});

describe("mentionCandidates", () => {
  it("matches the start of the name or of a word, without accents or case, names first", () => {
    expect(mentionCandidates(people, "mi").map((p) => p.id)).toEqual([5, 1]);
    expect(mentionCandidates(people, "member").map((p) => p.id)).toEqual([2, 1]);
    expect(mentionCandidates(people, "alv").map((p) => p.id)).toEqual([4]);
    expect(mentionCandidates(people, "").length).toBe(5);
    expect(mentionCandidates(people, "", 2).length).toBe(2);
    expect(mentionCandidates([...people, { id: 1, name: "Mila Member" }], "mila m")).toHaveLength(1);
  });
});

describe("applyMention and mentionedIds", () => {
  it("replaces the query with the whole name and finds the people mentioned", () => {
    const typed = "oi @mi tudo bem";
    const query = mentionQueryAt(typed, 6)!;
    const done = applyMention(typed, query, 6, people[0]!);
    expect(done).toEqual({ text: "oi @Mila Member tudo bem", caret: 16 });
    // The longer name wins over "Mila"; a name inside a word or an address is no mention.
    expect(mentionedIds(done.text, people)).toEqual(["1"]);
    expect(mentionedIds("@Mila, @marco member e x@Olivia Owner", people)).toEqual(["5", "2"]);
    expect(mentionedIds("@Milana", people)).toEqual([]);
  });
});
