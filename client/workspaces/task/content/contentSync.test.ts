import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import {
  isBlockList,
  MAX_DEPTH,
  MAX_NODES,
  MAX_TEXT,
  paragraph,
  readBlocks,
  safeContentUrl,
  serialise,
  type Block,
} from "./blocks";
import { createContentSync } from "./contentSync";

const text = (value: string) => serialise([paragraph(value)]);
const empty = serialise([paragraph()]);
const isEmpty = (value: string) => value === empty;

describe("content save rules", () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  const setup = () => {
    const save = vi.fn((value: string) => Promise.resolve(value).then(() => undefined));
    const sync = createContentSync({ save, isEmpty });
    sync.load(text("start"));
    return { save, sync };
  };

  it("saves 500 ms after the last change, once", async () => {
    const { save, sync } = setup();
    sync.edit(text("a"));
    await vi.advanceTimersByTimeAsync(300);
    sync.edit(text("ab"));
    await vi.advanceTimersByTimeAsync(499);
    expect(save).not.toHaveBeenCalled();
    await vi.advanceTimersByTimeAsync(1);
    expect(save.mock.calls).toEqual([[text("ab")]]);
    expect(sync.busy()).toBe(false);
  });

  it("saves at once on blur and not again when the timer would have run", async () => {
    const { save, sync } = setup();
    sync.edit(text("a"));
    expect(sync.busy()).toBe(true);
    await sync.flush();
    await vi.advanceTimersByTimeAsync(1000);
    expect(save).toHaveBeenCalledTimes(1);
  });

  it("ignores its own echo, and an empty value while holding content", async () => {
    const { sync } = setup();
    sync.edit(text("mine"));
    await sync.flush();
    expect(sync.remote(text("mine"))).toBe("ignored");
    expect(sync.remote(empty)).toBe("ignored");
  });

  it("a foreign value cancels the pending save and reloads", async () => {
    const { save, sync } = setup();
    sync.edit(text("typing"));
    expect(sync.remote(text("theirs"))).toBe("reload");
    await vi.advanceTimersByTimeAsync(1000);
    expect(save).not.toHaveBeenCalled();
    expect(sync.remote(text("theirs"))).toBe("ignored");
  });

  it("an empty value reloads an empty editor's start", () => {
    const save = vi.fn(() => Promise.resolve());
    const sync = createContentSync({ save, isEmpty });
    sync.load(empty);
    expect(sync.remote(text("first words"))).toBe("reload");
  });
});

describe("reading content", () => {
  it.each([
    ["null", null, [paragraph()]],
    ["an empty text", "", [paragraph()]],
    ["plain text", "hello <b>x</b>", [paragraph("hello <b>x</b>")]],
    ["an object", JSON.stringify({ type: "p" }), [paragraph(JSON.stringify({ type: "p" }))]],
    [
      "a list with a script block",
      JSON.stringify([{ type: "script", children: [{ text: "x" }] }]),
      [paragraph("x")],
    ],
    ["a valid list", JSON.stringify([paragraph("ok")]), [paragraph("ok")]],
  ])("%s", (_, value, expected) => {
    expect(readBlocks(value)).toEqual(expected);
  });

  it.each([
    [
      "https link",
      [{ type: "p", children: [{ type: "a", url: "https://a.b", children: [{ text: "x" }] }] }],
      true,
    ],
    [
      "javascript link",
      [{ type: "p", children: [{ type: "a", url: "javascript:alert(1)", children: [{ text: "x" }] }] }],
      false,
    ],
    ["mailto image", [{ type: "img", url: "mailto:a@b.c", children: [{ text: "" }] }], false],
    [
      "deep",
      Array.from({ length: 14 }).reduce<unknown>(
        (inner) => ({ type: "blockquote", children: [inner] }),
        paragraph(),
      ),
      false,
    ],
  ])("block list check: %s", (_, value, ok) => {
    expect(isBlockList(Array.isArray(value) ? value : [value])).toBe(ok);
  });

  it.each([
    ["https://a.b/c", false, "https://a.b/c"],
    ["mailto:x@y.z", false, "mailto:x@y.z"],
    ["mailto:x@y.z", true, null],
    [" javascript:alert(1)", false, null],
    ["JAVASCRIPT:alert(1)", false, null],
    ["data:image/png;base64,xx", true, null],
  ])("url %s (image %s)", (url, image, expected) => {
    expect(safeContentUrl(url, image)).toBe(expected);
  });
});

describe("normalising stored content before the editor", () => {
  const link = (url: string) => ({ type: "a", url, children: [{ text: "site" }] });
  const inParagraph = (...children: unknown[]) => [{ type: "p", children }];

  it.each<[string, unknown, unknown]>([
    ["a number", 42, [paragraph()]],
    ["an object", { type: "p", children: [{ text: "x" }] }, [paragraph()]],
    ["broken JSON", '[{"type":"p"', [paragraph('[{"type":"p"')]],
    ["an empty list", [], [paragraph()]],
    ["a list of non-objects", [1, "two", null], [paragraph()]],
    [
      "a top-level text leaf",
      [{ text: "loose", bold: true }],
      [{ type: "p", children: [{ text: "loose", bold: true }] }],
    ],
    [
      "unknown block types keep only their text",
      [
        {
          type: "iframe",
          src: "https://x.y",
          children: [{ text: "a" }, { type: "b", children: [{ text: "b" }] }],
        },
      ],
      [paragraph("ab")],
    ],
    [
      "an unknown inline element becomes text beside its siblings",
      inParagraph({ text: "x " }, { type: "span", onclick: "alert(1)", children: [{ text: "y" }] }),
      inParagraph({ text: "x " }, { text: "y" }),
    ],
    [
      "a javascript: link keeps its text and loses the link",
      inParagraph(link("javascript:alert(1)")),
      inParagraph({ text: "site" }),
    ],
    [
      "a spaced and tabbed javascript: link",
      inParagraph(link(" java\tscript:alert(1)")),
      inParagraph({ text: "site" }),
    ],
    ["a data: link", inParagraph(link("data:text/html,<script>x</script>")), inParagraph({ text: "site" })],
    [
      "an https link stays",
      inParagraph(link("https://a.example/x")),
      inParagraph(link("https://a.example/x")),
    ],
    [
      "a link without an address keeps its text",
      inParagraph({ type: "a", children: [{ text: "t" }] }),
      inParagraph({ text: "t" }),
    ],
    [
      "images: http(s) kept, others dropped",
      [
        { type: "img", url: "https://a.example/i.png", children: [{ text: "" }] },
        { type: "img", url: "javascript:alert(1)", children: [{ text: "" }] },
        { type: "img", url: "mailto:a@b.c", children: [{ text: "" }] },
        { type: "img", url: "data:image/svg+xml,<svg onload=alert(1)>", children: [{ text: "" }] },
        { type: "img", children: [{ text: "" }] },
      ],
      [{ type: "img", url: "https://a.example/i.png", children: [{ text: "" }] }],
    ],
    [
      "a link preview with a hostile address shows its text",
      [{ type: "link-preview", url: "javascript:x", title: "t", children: [{ text: "shown" }] }],
      [paragraph("shown")],
    ],
    [
      "unsafe picture fields are dropped, the rest kept",
      [
        {
          type: "link-preview",
          url: "https://a.example",
          image: "javascript:x",
          title: "t",
          children: [{ text: "" }],
        },
      ],
      [{ type: "link-preview", url: "https://a.example/", title: "t", children: [{ text: "" }] }],
    ],
    [
      "nested objects on nodes and leaves are dropped",
      [
        {
          type: "p",
          attributes: { onclick: "x" },
          children: [{ text: "a", style: { color: "red" }, bold: true }],
        },
      ],
      [{ type: "p", children: [{ text: "a", bold: true }] }],
    ],
    [
      "an element without children gets an empty text",
      [{ type: "h1" }],
      [{ type: "h1", children: [{ text: "" }] }],
    ],
  ])("%s", (_, stored, expected) => {
    expect(readBlocks(stored)).toEqual(expected);
    // the JSON text of the same value reads the same
    if (Array.isArray(stored)) expect(readBlocks(JSON.stringify(stored))).toEqual(expected);
  });

  it("cuts deep nesting to its text below the depth limit", () => {
    const deep = Array.from({ length: 500 }).reduce<unknown>(
      (inner) => ({ type: "blockquote", children: [inner] }),
      paragraph("bottom"),
    );
    let node: Block | undefined = readBlocks([deep])[0];
    let depth = 1;
    while (node?.children[0] && "type" in node.children[0]) {
      node = node.children[0] as Block;
      depth += 1;
    }
    expect(depth).toBeLessThanOrEqual(MAX_DEPTH);
    expect(node).toEqual(paragraph("bottom"));
  });

  it("cuts huge content to the node and text limits", () => {
    const many = Array.from({ length: MAX_NODES + 500 }, (_, i) => paragraph(`b${i}`));
    const blocks = readBlocks(many);
    expect(blocks.length).toBeLessThanOrEqual(MAX_NODES / 2);
    expect(blocks[0]).toEqual(paragraph("b0"));
    const long = readBlocks([paragraph("x".repeat(MAX_TEXT * 3))]);
    expect(long).toEqual([paragraph("x".repeat(MAX_TEXT))]);
    expect(readBlocks("y".repeat(MAX_TEXT * 50))).toEqual([paragraph("y".repeat(MAX_TEXT))]);
  });
});
