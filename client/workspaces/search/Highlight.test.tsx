import { render } from "@testing-library/react";
import { describe, expect, it } from "vitest";
import { Highlight } from "./Highlight";

describe("highlighted titles", () => {
  it("marks the matched words and renders markup in a title as plain text", () => {
    const title = '<img src=x onerror="alert(1)"> Reunião <b>img</b>';
    const { container } = render(<Highlight text={title} term="img reuniao" />);
    expect(container.querySelector("img, b")).toBeNull();
    expect(container.textContent).toBe(title);
    expect([...container.querySelectorAll("mark")].map((mark) => mark.textContent)).toEqual([
      "img",
      "Reunião",
      "img",
    ]);
  });
});
