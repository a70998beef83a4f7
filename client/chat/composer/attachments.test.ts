import { describe, expect, it } from "vitest";
import { addFiles, composeText, formatSize, MAX_FILE_BYTES } from "./attachments";

const file = (name: string, size: number) => {
  const f = new File([], name);
  Object.defineProperty(f, "size", { value: size });
  return f;
};

describe("attachments", () => {
  it("adds up to 10 files and refuses those over 50 MB by name", () => {
    const three = [file("a", 1), file("b", 1), file("c", 1)];
    const twelve = Array.from({ length: 12 }, (_, i) => file(`n${i}`, 1));
    const result = addFiles(three, twelve);
    expect(result.files).toHaveLength(10);
    expect(result.overLimit).toBe(true);
    const sizes = addFiles([], [file("big", MAX_FILE_BYTES + 1), file("ok", MAX_FILE_BYTES)]);
    expect(sizes.tooLarge).toEqual(["big"]);
    expect(sizes.files.map((f) => f.name)).toEqual(["ok"]);
  });

  it.each([
    ["- ", ""],
    ["1. ", ""],
    ["  oi \n- \n", "oi"],
    ["- a\n- ", "- a"],
  ])("sends %j as %j", (draft, sent) => {
    expect(composeText(draft)).toBe(sent);
  });

  it.each([
    [512, "512 B"],
    [1536, "1.5 KB"],
    [5 * 1024 * 1024, "5.0 MB"],
  ])("size %i is %s", (bytes, text) => {
    expect(formatSize(bytes)).toBe(text);
  });
});
