import { describe, expect, it } from "vitest";
import { previewUrls, siteLabel, stacksImage } from "./previewUrls";

describe("previewUrls", () => {
  it.each([
    ["see https://example.com.", ["https://example.com"]],
    ["(https://example.com/a_(b))", ["https://example.com/a_(b"]],
    ["https://a.com/x?, https://a.com/x!", ["https://a.com/x"]],
    ["HTTP://Example.com/Path;", ["HTTP://Example.com/Path"]],
    ['<a href="https://a.com/q">', ["https://a.com/q"]],
    ["https://a.com https://b.com https://c.com https://d.com", ["https://a.com", "https://b.com", "https://c.com"]],
    ["javascript:alert(1) data:text/html,x ftp://a.com", []],
    ["https://user:pw@a.com/ http://\u202eevil.com", []],
    ["no links, just www.example.com", []],
  ])("%s", (text, expected) => {
    expect(previewUrls(text)).toEqual(expected);
  });
});

describe("card layout", () => {
  it.each([
    ["https://www.example.com/a", "example.com"],
    ["https://docs.example.com", "docs.example.com"],
  ])("site label of %s", (address, label) => expect(siteLabel(address)).toBe(label));

  it.each([
    [1200, 630, true],
    [400, 400, false],
    [130, 100, true],
    [129, 100, false],
    [10, 0, false],
  ])("%i×%i stacked: %s", (w, h, stacked) => expect(stacksImage(w, h)).toBe(stacked));
});
