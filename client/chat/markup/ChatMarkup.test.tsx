import { render } from "@testing-library/react";
import { describe, expect, it } from "vitest";
import { ChatMarkup } from "./ChatMarkup";
import { safeHref } from "./links";

/** Messages written to break out of the renderer; none may produce live markup or an unsafe link. */
const HOSTILE = [
  "<script>window.__pwned = 1</script>",
  "<img src=x onerror=window.__pwned=1>",
  '<a href="javascript:window.__pwned=1">x</a>',
  "[click](javascript:window.__pwned=1)",
  "[click](JAVASCRIPT:window.__pwned=1)",
  "[click](data:text/html;base64,PHNjcmlwdD5hbGVydCgxKTwvc2NyaXB0Pg==)",
  "[click](vbscript:msgbox(1))",
  '[x](https://kvor.app/" onmouseover="window.__pwned=1)',
  "[x](https://kvor.app/\"><script>window.__pwned=1</script>)",
  "https://kvor.app/\"onmouseover=\"window.__pwned=1",
  "javascript:window.__pwned=1",
  "<u onclick=window.__pwned=1>u</u>",
  "`<script>window.__pwned=1</script>`",
  "```\n<svg onload=window.__pwned=1>\n```",
  "| <b onclick=1>a</b> | b |\n|---|---|\n| <iframe src=javascript:1> | c |",
  "@<img src=x onerror=1>",
  "**".repeat(5000) + "<script>1</script>",
  "[".repeat(3000) + "](javascript:1)",
  "‮[moc.evil](https://evil.com)‬",
  "[https://bank.com](https://evil.com)",
  "x\u200b\u200d\u2060_y_",
  "<style>*{display:none}</style>",
];

describe("hostile messages", () => {
  it.each(HOSTILE.map((text) => [text.slice(0, 60), text]))("%s renders inert", (_, text) => {
    const { container } = render(<ChatMarkup text={text} people={[{ id: 1, name: "Ana" }]} />);
    for (const tag of ["script", "img", "iframe", "svg", "style", "b", "object", "embed"])
      expect(container.querySelector(tag)).toBeNull();
    for (const element of container.querySelectorAll("*"))
      for (const attribute of element.attributes) {
        expect(attribute.name.startsWith("on")).toBe(false);
        expect(attribute.value.toLowerCase()).not.toMatch(/^\s*(javascript|data|vbscript):/);
      }
    for (const link of container.querySelectorAll("a")) {
      const href = link.getAttribute("href") ?? "";
      expect(safeHref(href)).toBe(href);
      expect(link.getAttribute("rel")).toContain("noopener");
    }
    expect((window as { __pwned?: number }).__pwned).toBeUndefined();
  });

  it("shows the real address of a link whose label looks like another one", () => {
    const { container } = render(<ChatMarkup text="[https://bank.com](https://evil.com)" />);
    expect(container.querySelector("a")?.getAttribute("title")).toBe("https://evil.com/");
  });
});

describe("rendering", () => {
  it("draws styles, mentions of the current user and links as elements", () => {
    const { container } = render(
      <ChatMarkup text="**a _b_** @Ana https://kvor.app `x`" people={[{ id: 7, name: "Ana" }]} currentUserId={7} />,
    );
    expect(container.querySelector("strong em")?.textContent).toBe("b");
    expect(container.querySelector("[data-mention='7']")?.tagName).toBe("SPAN");
    expect(container.querySelector("a")?.getAttribute("target")).toBe("_blank");
    expect(container.querySelector("code")?.textContent).toBe("x");
  });
});
