import { render, waitFor } from "@testing-library/react";
import { describe, expect, it } from "vitest";
import ContentEditor from "./ContentEditor";
import { readBlocks } from "./blocks";

/** Stored content written to break out of the editor: nothing of it may become live markup. */
const HOSTILE = JSON.stringify([
  {
    type: "p",
    onclick: "window.__pwned=1",
    children: [
      { text: "<img src=x onerror=window.__pwned=1>" },
      { type: "a", url: "javascript:window.__pwned=1", children: [{ text: "clique" }] },
      { type: "a", url: "https://kvor.example/doc", children: [{ text: "documento" }] },
    ],
  },
  { type: "script", children: [{ text: "window.__pwned=2" }] },
  { type: "img", url: "javascript:window.__pwned=3", children: [{ text: "" }] },
  { type: "img", url: "https://kvor.example/a.png", caption: "a", children: [{ text: "" }] },
  {
    type: "link-preview",
    url: "data:text/html,<script>1</script>",
    title: "t",
    children: [{ text: "prévia" }],
  },
  { type: "mention", value: "<b onclick=1>ana</b>", children: [{ text: "" }] },
]);

const draw = (readOnly: boolean) =>
  render(
    <ContentEditor
      value={readBlocks(HOSTILE)}
      reload={null}
      readOnly={readOnly}
      onChange={() => undefined}
      onBlur={() => undefined}
    />,
  );

describe("the content editor with hostile stored content", () => {
  it.each([
    ["editing", false, "task-content-editor"],
    ["read-only", true, "task-content-view"],
  ])("%s: shows text, allowed addresses only, no live markup", (_, readOnly, testId) => {
    const { container, getByTestId } = draw(readOnly);
    const root = getByTestId(testId);
    expect(root).toHaveTextContent("<img src=x onerror=window.__pwned=1>");
    expect(root).toHaveTextContent("clique");
    expect(root).toHaveTextContent("window.__pwned=2");
    expect(root).toHaveTextContent("prévia");
    expect(container.querySelectorAll("script, iframe, b")).toHaveLength(0);
    expect(container.querySelectorAll("[onclick], [onerror]")).toHaveLength(0);
    const links = [...container.querySelectorAll("a")].map((a) => a.getAttribute("href"));
    expect(links).toEqual(["https://kvor.example/doc"]);
    const images = [...container.querySelectorAll("img")].map((img) => img.getAttribute("src"));
    expect(images).toEqual(["https://kvor.example/a.png"]);
    expect(container.querySelector("a")).toHaveAttribute("rel", "noopener noreferrer nofollow");
    expect(container.querySelectorAll('[contenteditable="true"]')).toHaveLength(readOnly ? 0 : 1);
    expect(container.querySelectorAll('[role="toolbar"]')).toHaveLength(readOnly ? 0 : 1);
  });
});

describe("a value from elsewhere", () => {
  it.each([false, true])("replaces the shown content (read-only %s)", async (readOnly) => {
    const props = { readOnly, onChange: () => undefined, onBlur: () => undefined };
    const { getByRole, rerender, container } = render(
      <ContentEditor {...props} value={readBlocks("mine")} reload={null} />,
    );
    expect(container).toHaveTextContent("mine");
    rerender(<ContentEditor {...props} value={readBlocks("mine")} reload={readBlocks("theirs")} />);
    await waitFor(() => expect(container).toHaveTextContent("theirs"));
    expect(container).not.toHaveTextContent("mine");
    if (!readOnly) expect(getByRole("textbox")).toBeInTheDocument();
  });
});
