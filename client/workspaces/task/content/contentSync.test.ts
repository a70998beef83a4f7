import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { isBlockList, paragraph, readBlocks, safeContentUrl, serialise } from "./blocks";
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
      [paragraph(JSON.stringify([{ type: "script", children: [{ text: "x" }] }]))],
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
