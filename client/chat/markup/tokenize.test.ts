import { describe, expect, it } from "vitest";
import { safeHref } from "./links";
import { inlineText, parseMarkup, trimTrailing, type Block, type Inline } from "./tokenize";

const people = [
  { id: 1, name: "Ana" },
  { id: 2, name: "Ana Paula" },
  { id: 3, name: "Bruno" },
];
const parse = (text: string) => parseMarkup(text, { people, safeHref });
/** The single line's inline nodes. */
const line = (text: string): Inline[] => {
  const blocks = parse(text);
  expect(blocks).toHaveLength(1);
  const block = blocks[0] as Extract<Block, { type: "line" }>;
  expect(block.type).toBe("line");
  return block.children;
};

/** A compact picture of inline nodes: "b(x)" for bold x, "a[href](label)" for links. */
function shape(nodes: readonly Inline[]): string {
  return nodes
    .map((node) => {
      switch (node.type) {
        case "text":
          return node.text;
        case "code":
          return `c(${node.text})`;
        case "email":
          return `e(${node.address})`;
        case "mention":
          return `m(${node.userId})`;
        case "broadcast":
          return `all(${node.text})`;
        case "link":
          return `a[${node.href}](${shape(node.children)})`;
        default:
          return `${node.type[0]}(${shape(node.children)})`;
      }
    })
    .join("");
}

describe("inline markup", () => {
  it.each([
    ["**a**", "b(a)"],
    ["*a*", "b(a)"],
    ["_a_", "i(a)"],
    ["~~a~~", "s(a)"],
    ["~a~", "s(a)"],
    ["˜a˜", "s(a)"],
    ["<u>a</u>", "u(a)"],
    ["`a *b*`", "c(a *b*)"],
    ["**a _b_**", "b(a i(b))"],
    ["*a **b** c*", "b(a b(b) c)"],
    ["\\*a\\*", "*a*"],
    ["\u2060_a\u2060_", "_a_"],
    ["snake_case_name", "snake_case_name"],
    ["a _b_ c", "a i(b) c"],
    ["x_y_ z", "x_y_ z"],
    ["a * not bold *", "a * not bold *"],
    ["**", "**"],
    ["[site](https://kvor.app/x)", "a[https://kvor.app/x](site)"],
    ["[**bold** label](https://kvor.app)", "a[https://kvor.app/](b(bold) label)"],
    ["see https://kvor.app/a.", "see a[https://kvor.app/a](https://kvor.app/a)."],
    ["(https://kvor.app/a)", "(a[https://kvor.app/a](https://kvor.app/a))"],
    ["https://en.wikipedia.org/wiki/A_(b)!", "a[https://en.wikipedia.org/wiki/A_(b)](https://en.wikipedia.org/wiki/A_(b))!"],
    ["**https://kvor.app**", "b(a[https://kvor.app/](https://kvor.app))"],
    ["mail ana@kvor.app, please", "mail e(ana@kvor.app), please"],
    ["go to kvor.com.br/docs now", "go to a[https://kvor.com.br/docs](kvor.com.br/docs) now"],
    ["file.txt and v1.2", "file.txt and v1.2"],
    ["hi @Ana Paula!", "hi m(2)!"],
    ["hi @ana", "hi m(1)"],
    ["hi @Anastasia", "hi @Anastasia"],
    ["mail@Ana", "mail@Ana"],
    ["@todos e @all", "all(@todos) e all(@all)"],
    ["@everyone_else", "@everyone_else"],
    ["@Zé", "@Zé"],
  ])("%s", (text, expected) => {
    expect(shape(line(text))).toBe(expected);
  });

  it("drops the trailing punctuation of addresses and keeps a closing bracket of their own", () => {
    expect(trimTrailing("https://a.com/x).")).toBe("https://a.com/x");
    expect(trimTrailing("https://a.com/(x)")).toBe("https://a.com/(x)");
    expect(trimTrailing("https://a.com/?q=1!?")).toBe("https://a.com/?q=1");
  });
});

describe("blocks", () => {
  it("reads fenced code without interpreting it, tables, quotes and lists", () => {
    const blocks = parse("intro\n```\n**x** <script>\n```\n> quoted\n- one\n* two\n3. three\n| a | b |\n|---|:-:|\n| 1 \\| 2 | _i_ |\nend");
    expect(blocks.map((block) => block.type)).toEqual([
      "line",
      "codeblock",
      "quote",
      "bullet",
      "bullet",
      "number",
      "table",
      "line",
    ]);
    expect(blocks[1]).toEqual({ type: "codeblock", text: "**x** <script>" });
    const table = blocks[6] as Extract<Block, { type: "table" }>;
    expect(table.header.map(inlineText)).toEqual(["a", "b"]);
    expect(table.rows[0]!.map(inlineText)).toEqual(["1 | 2", "i"]);
    expect((blocks[5] as Extract<Block, { type: "number" }>).number).toBe("3");
  });

  it("joins ordinary lines with breaks but adds none after a block line", () => {
    expect(parse("a\nb").map((block) => block.type)).toEqual(["line", "break", "line"]);
    expect(parse("- a\nb").map((block) => block.type)).toEqual(["bullet", "line"]);
    expect(parse("a\n\nb").map((block) => block.type)).toEqual(["line", "break", "line", "break", "line"]);
  });

  it("leaves an unclosed fence as text", () => {
    expect(inlineText((parse("```x")[0] as Extract<Block, { type: "line" }>).children)).toBe("```x");
  });

  it("stays linear on hostile input", () => {
    // Each of these is quadratic for a parser that searches forward from every opener.
    const inputs = [
      "*a ".repeat(10_000),
      "_a ".repeat(10_000),
      "[".repeat(30_000),
      "[a](".repeat(8_000),
      "[a](".repeat(8_000) + ")",
      "@".repeat(30_000),
      "`".repeat(30_001),
      "a".repeat(50_000) + "@",
      "**".repeat(15_000),
      "<u>".repeat(10_000),
      "https://a.co/" + "x".repeat(50_000),
    ];
    for (const input of inputs) expect(parse(input).length).toBeGreaterThan(0);
  }, 30_000);

  it("caps nesting and keeps the text", () => {
    const deep = "**_~".repeat(200) + "x" + "~_**".repeat(200);
    const blocks = parse(deep);
    expect(inlineText((blocks[0] as Extract<Block, { type: "line" }>).children)).toContain("x");
  });
});

describe("the link allow-list", () => {
  it.each([
    ["https://kvor.app/a?b=1", "https://kvor.app/a?b=1"],
    ["http://kvor.app", "http://kvor.app/"],
    ["mailto:ana@kvor.app", "mailto:ana@kvor.app"],
    ["javascript:alert(1)", null],
    ["JaVaScRiPt:alert(1)", null],
    ["java\tscript:alert(1)", null],
    [" javascript:alert(1)", null],
    ["data:text/html,<script>alert(1)</script>", null],
    ["vbscript:msgbox(1)", null],
    ["file:///etc/passwd", null],
    ["https://user:pass@kvor.app", null],
    ["https://kvor.app/\u202egnp.exe", null],
    ["//evil.com", null],
    ["https://", null],
  ])("%s", (raw, expected) => {
    expect(safeHref(raw)).toBe(expected);
  });
});
