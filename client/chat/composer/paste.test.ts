import { describe, expect, it } from "vitest";
import { htmlToMarkup, MAX_PASTE_HTML, plainToMarkup } from "./paste";

describe("pasted HTML becomes chat markup", () => {
  it.each([
    ["<b>bold</b> and <strong>strong</strong>", "*bold* and *strong*"],
    [
      '<span style="font-weight:700">heavy</span> <span style="font-weight: 400">light</span>',
      "*heavy* light",
    ],
    ['<b style="font-weight:normal" id="docs-internal-guid"><span>doc text</span></b>', "doc text"],
    ["<i>a</i> <em>b</em> <span style='font-style:italic'>c</span>", "_a_ _b_ _c_"],
    [
      "<s>a</s> <del>b</del> <strike>c</strike> <span style='text-decoration: line-through'>d</span>",
      "˜a˜ ˜b˜ ˜c˜ ˜d˜",
    ],
    ["<u>a</u> <span style='text-decoration-line: underline'>b</span>", "<u>a</u> <u>b</u>"],
    ["<b> spaced </b>word", "*spaced* word"],
    ["<b><strong>once</strong></b>", "*once*"],
    ["<b><i>both</i></b>", "*_both_*"],
    ["use <code>npm ci</code> now", "use `npm ci` now"],
    ["<pre>line 1\n  line 2\n</pre>", "```\nline 1\n  line 2\n```"],
    ["one<br>two", "one\ntwo"],
    ["<p>first</p><p>second</p><h2>title</h2><div>div</div>", "first\nsecond\ntitle\ndiv"],
    ["<ul><li>a</li><li>b</li></ul>", "a\nb"],
    ["<p>a</p><br><br><br><br><p>b</p>", "a\n\nb"],
    ["  <p>   lots\n   of   space </p>  ", "lots of space"],
    ["a\tb", "a b"],
    ['<a href="https://kvor.io/x">site</a>', "[site](https://kvor.io/x)"],
    ['<a href="https://kvor.io">https://kvor.io</a>', "https://kvor.io"],
  ])("%j → %j", (html, markup) => expect(htmlToMarkup(html)).toBe(markup));

  it("keeps tabs of preformatted text as four spaces", () => {
    expect(htmlToMarkup("<pre>\tx</pre>")).toBe("```\n    x\n```");
  });
});

describe("tables", () => {
  it.each([
    [
      "one filled cell is just its text",
      "<table><tr><td></td><td>only</td></tr><tr><td></td><td></td></tr></table>",
      "only",
    ],
    [
      "a larger table is a pipe table with a separator row",
      "<table><tr><th>Name</th><th>Qty</th></tr><tr><td>Pens</td><td>3</td></tr></table>",
      "| Name | Qty |\n| --- | --- |\n| Pens | 3 |",
    ],
    [
      "empty outer rows and columns are cut away",
      "<table><tr><td></td><td></td><td></td></tr><tr><td></td><td>a</td><td>b</td></tr><tr><td></td><td>c</td><td>d</td></tr></table>",
      "| a | b |\n| --- | --- |\n| c | d |",
    ],
    [
      "spans are expanded",
      "<table><tr><td colspan=2>wide</td></tr><tr><td rowspan=2>tall</td><td>x</td></tr><tr><td>y</td></tr></table>",
      "| wide | wide |\n| --- | --- |\n| tall | x |\n| tall | y |",
    ],
    [
      "bars inside cells are escaped",
      "<table><tr><td>a|b</td><td>c</td></tr></table>",
      "| a\\|b | c |\n| --- | --- |",
    ],
  ])("%s", (_, html, markup) => expect(htmlToMarkup(html)).toBe(markup));

  it("starts and ends on its own lines", () => {
    expect(htmlToMarkup("before<table><tr><td>a</td><td>b</td></tr></table>after")).toBe(
      "before\n| a | b |\n| --- | --- |\nafter",
    );
  });
});

describe("hostile HTML becomes inert text", () => {
  it.each([
    ["<script>alert(1)</script>hello", "hello"],
    ["<style>body{display:none}</style>hi", "hi"],
    [
      "<head><title>t</title><meta http-equiv=refresh content=0><link rel=stylesheet href=x></head>body",
      "body",
    ],
    ['<img src=x onerror="alert(1)">pic', "pic"],
    ['<a href="javascript:alert(1)">click</a>', "click"],
    ['<a href="data:text/html,<script>alert(1)</script>">d</a>', "d"],
    ['<a href="vbscript:msgbox">v</a>', "v"],
    [
      '<a href="https://a.io/)](javascript:alert(1))">x</a>',
      "[x](https://a.io/%29]%28javascript:alert%281%29%29)",
    ],
    ["<svg><script>alert(1)</script><text>svg</text></svg>ok", "ok"],
    ["&lt;script&gt;alert(1)&lt;/script&gt;", "<script>alert(1)</script>"],
    ["<iframe srcdoc='<script>alert(1)</script>'></iframe>x", "x"],
    ["<template><b>t</b></template>shown", "shown"],
    ["<pre>a<script>alert(1)</script>b</pre>", "```\nab\n```"],
  ])("%j → %j", (html, markup) => expect(htmlToMarkup(html)).toBe(markup));

  it("reads no handler and loads nothing while converting", () => {
    const before = (globalThis as { __pasted?: number }).__pasted;
    htmlToMarkup('<img src="x" onerror="globalThis.__pasted=1"><body onload="globalThis.__pasted=2">x');
    expect((globalThis as { __pasted?: number }).__pasted).toBe(before);
  });

  it("reads elements nested past the depth limit as their text", () => {
    const html = `${"<span><div>".repeat(60)}<b>deep</b> <i>text</i><script>x()</script>${"</div></span>".repeat(60)}`;
    expect(htmlToMarkup(html)).toBe("deep text");
  });

  it("refuses clipboard HTML over the size limit (the caller pastes the plain text)", () => {
    expect(htmlToMarkup(`<p>${"x".repeat(MAX_PASTE_HTML)}</p>`)).toBeNull();
  });

  it("reads a huge table as lines instead of a grid", () => {
    const row = `<tr>${"<td colspan=100>c</td>".repeat(20)}</tr>`;
    const markup = htmlToMarkup(`<table>${row.repeat(10)}</table>`) ?? "";
    expect(markup.length).toBeLessThan(20_000);
    expect(markup).toContain("c");
  });
});

describe("plain pasted text", () => {
  it("keeps lines and turns tabs into four spaces", () => {
    expect(plainToMarkup("a\tb\r\nc")).toBe("a    b\nc");
  });
});
