import { describe, expect, it } from "vitest";
import { highlightParts, rankByTitle, reduceSearch, titleWordsMatcher } from "./search";

describe("palette text matching", () => {
  it.each([
    ["reuniao", "Reunião semanal", true],
    ["REUNIÃO", "reuniao", true],
    ["acao", "Ação imediata", true],
    ["maaria ana", "Ana Mariia", true],
    ["ana maria", "Reunião com Maria e Ana", true],
    ["ana maria", "Maria", false],
    ["cafe  pao", "Café com pão", true],
    ["cafe bolo", "Café com pão", false],
    ["coooperacao", "Cooperação", true],
    ["x", "", false],
  ])("%j in %j: %s", (term, title, expected) => {
    expect(titleWordsMatcher(term)?.(title)).toBe(expected);
  });

  it("has no matcher for blank text", () => {
    expect(titleWordsMatcher("   ")).toBeNull();
  });

  it.each([
    ["reunião semanais", "semanais"],
    ["ação casa", "ação"],
    ["zzzz", "z"],
    ["baaa", "ba"],
    ["aa bbb", "b"],
  ])("server word of %j is %j", (term, sent) => {
    expect(reduceSearch(term)).toBe(sent);
  });
});

describe("ranking", () => {
  const titles = (list: string[], term: string) => rankByTitle(list, term, (title) => title);

  it.each<[string, string[], string[]]>([
    [
      "casa",
      ["Zebra casa", "casa azul", "Outro", "Casa", "Ácido casa", "Abacate"],
      ["Casa", "casa azul", "Ácido casa", "Zebra casa", "Abacate", "Outro"],
    ],
    // accents ignored both in the groups and in the alphabetical order
    ["acao", ["Nova ação", "Ação b", "Acao a", "Ábaco"], ["Acao a", "Ação b", "Nova ação", "Ábaco"]],
    // repeated letters collapse before comparing
    ["maria", ["Ana Mariia", "Mariia", "Zeca"], ["Mariia", "Ana Mariia", "Zeca"]],
    // the whole text decides the groups, not each word
    [
      "ana maria",
      ["Maria e Ana", "Ana Maria", "Reunião ana maria"],
      ["Ana Maria", "Reunião ana maria", "Maria e Ana"],
    ],
    ["", ["b", "Á", "a"], ["Á", "a", "b"]],
  ])("%j", (term, input, expected) => {
    expect(titles(input, term)).toEqual(expected);
  });
});

describe("highlighting", () => {
  const marks = (title: string, term: string) =>
    highlightParts(title, term)
      .map((part) => (part.match ? `[${part.text}]` : part.text))
      .join("");

  it.each([
    ["Reunião semanal", "reuniao", "[Reunião] semanal"],
    ["Ana e ana", "ANA", "[Ana] e [ana]"],
    ["Ana Mariia", "maria ana", "[Ana] [Mariia]"],
    ["Cooperação", "coperacao", "[Cooperação]"],
    ["abcabc", "bc ca", "a[bcabc]"],
    ["<b>bold</b>", "b", "<[b]>[b]old</[b]>"],
    ["Plano", "xyz", "Plano"],
    ["Plano", "", "Plano"],
    ["", "a", ""],
  ])("%j with %j", (title, term, expected) => {
    expect(marks(title, term)).toBe(expected);
  });

  it("keeps every character of the title, in order", () => {
    const title = "Ação—çÇ naïve Ωmega 😀 coöperate";
    expect(
      highlightParts(title, "cao naive 😀 coop")
        .map((part) => part.text)
        .join(""),
    ).toBe(title);
  });
});
