import { describe, expect, it } from "vitest";
import { safeHref } from "../markup/links";
import { parseMarkup } from "../markup/tokenize";
import {
  applyFormat,
  continueList,
  formatState,
  insertLink,
  normaliseHref,
  type Edit,
  type Format,
} from "./format";

/** "[" and "]" mark the selection in these cases ("|" a caret); the text has neither. */
function parse(marked: string): Edit {
  if (marked.includes("|")) {
    const at = marked.indexOf("|");
    return { text: marked.replace("|", ""), start: at, end: at };
  }
  const start = marked.indexOf("[");
  const end = marked.indexOf("]") - 1;
  return { text: marked.replace("[", "").replace("]", ""), start, end };
}

function show(edit: Edit): string {
  if (edit.start === edit.end) return `${edit.text.slice(0, edit.start)}|${edit.text.slice(edit.start)}`;
  return `${edit.text.slice(0, edit.start)}[${edit.text.slice(edit.start, edit.end)}]${edit.text.slice(edit.end)}`;
}

describe("toolbar actions keep markup and the selection", () => {
  const cases: [Format, string, string][] = [
    ["bold", "say [hello] now", "say *[hello]* now"],
    ["bold", "say *[hello]* now", "say [hello] now"],
    ["bold", "say [*hello*] now", "say [hello] now"],
    ["bold", "say[ hello ]now", "say *[hello]* now"],
    ["bold", "a|b", "a*|*b"],
    ["bold", "x *bo|ld* y", "x bo|ld y"],
    ["bold", "x **bo|ld** y", "x bo|ld y"],
    ["italic", "[one\ntwo]", "[_one_\n_two_]"],
    ["italic", "[_one_\n_two_]", "[one\ntwo]"],
    ["underline", "a [b] c", "a <u>[b]</u> c"],
    ["underline", "a <u>b|c</u> d", "a b|c d"],
    ["strike", "[gone]", "~[gone]~"],
    ["code", "run [ls -la] here", "run `[ls -la]` here"],
    ["code", "run `l|s` here", "run l|s here"],
    ["code", "|", "`|`"],
    ["bullet", "[one\ntwo]", "[- one\n- two]"],
    ["bullet", "[- one\n- two]", "[one\ntwo]"],
    ["bullet", "1. o[ne\n2. two]", "- o[ne\n- two]"],
    ["numbered", "[a\nb\nc]", "[1. a\n2. b\n3. c]"],
    ["numbered", "|", "1. |"],
    ["numbered", "x\n[1. a\n2. b]", "x\n[a\nb]"],
    ["quote", "intro\nc|ited", "intro\n> c|ited"],
    ["quote", "> c|ited", "c|ited"],
    ["codeBlock", "before\n[let a]\nafter", "before\n```\n[let a]\n```\nafter"],
    ["codeBlock", "```\nlet |a\n```", "let |a"],
  ];
  it.each(cases)("%s on %j gives %j", (format, before, after) => {
    expect(show(applyFormat(parse(before), format))).toBe(after);
  });

  it("a second press undoes the first, for every action", () => {
    const start = parse("first [line\nsecond] line");
    for (const format of [
      "bold",
      "italic",
      "underline",
      "strike",
      "code",
      "bullet",
      "numbered",
      "quote",
      "codeBlock",
    ] as const) {
      const once = applyFormat(start, format);
      expect(show(applyFormat(once, format)), format).toBe(show(start));
    }
  });

  it("the markup it writes is read back as the style by the renderer", () => {
    const bold = applyFormat(parse("say [hello] now"), "bold");
    const blocks = parseMarkup(bold.text, { safeHref });
    expect(JSON.stringify(blocks)).toContain('"type":"bold"');
    const underline = applyFormat(parse("[x]"), "underline");
    expect(JSON.stringify(parseMarkup(underline.text, { safeHref }))).toContain('"type":"underline"');
  });
});

describe("format state at the caret", () => {
  const cases: [string, Partial<Record<Format, boolean>>, Partial<Record<Format, boolean>>][] = [
    ["*bo|ld*", { bold: true, italic: false }, { bold: false }],
    ["snake_ca|se_name", { italic: false }, {}],
    ["`co|de`", { code: true }, { bold: true, italic: true, underline: true, strike: true, codeBlock: true }],
    [
      "```\nco|de\n```",
      { codeBlock: true },
      { bold: true, numbered: true, bullet: true, quote: true, code: true },
    ],
    ["- it|em", { bullet: true, numbered: false }, {}],
    ["plain |text", { bold: false, quote: false }, { bold: false, codeBlock: false }],
    ["a <u>u|n</u>", { underline: true }, {}],
  ];
  it.each(cases)("%j", (marked, active, disabled) => {
    const edit = parse(marked);
    const state = formatState(edit.text, edit.start, edit.end);
    for (const [key, value] of Object.entries(active)) expect(state.active[key as Format], key).toBe(value);
    for (const [key, value] of Object.entries(disabled))
      expect(state.disabled[key as Format], key).toBe(value);
  });
});

describe("links", () => {
  it.each([
    ["example.com", "https://example.com"],
    ["http://a.io/x", "http://a.io/x"],
    ["mailto:me@a.io", "mailto:me@a.io"],
    ["javascript:alert(1)", "https://javascript:alert%281%29"],
    [" a.io/p q ", "https://a.io/p%20q"],
  ])("address %j becomes %j", (raw, href) => expect(normaliseHref(raw)).toBe(href));

  it.each([
    ["see [docs] now", "Docs", "docs.io", "see [Docs](https://docs.io)| now"],
    ["|", "", "a.io", "https://a.io|"],
    ["|", "https://a.io", "https://a.io", "https://a.io|"],
    ["|", "a [b]\nc", "a.io", "[a b c](https://a.io)|"],
  ])("%j with text %j and link %j", (before, label, address, after) => {
    expect(show(insertLink(parse(before), label, address))).toBe(after);
  });
});

describe("Shift+Enter in lists", () => {
  it.each([
    ["- one|", "- one\n- |"],
    ["* one|", "* one\n* |"],
    ["9. nine|", "9. nine\n10. |"],
    ["- one\n- |", "- one\n|"],
    ["2. |", "|"],
  ])("%j gives %j", (before, after) => {
    const next = continueList(parse(before));
    expect(next && show(next)).toBe(after);
  });

  it.each(["plain|", "> quote|", "```\n- in code|\n```", "-|"])(
    "leaves %j to the ordinary new line",
    (before) => {
      expect(continueList(parse(before))).toBeNull();
    },
  );
});
