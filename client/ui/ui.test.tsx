import { fireEvent, render, screen } from "@testing-library/react";
import { useState } from "react";
import { describe, expect, it, vi } from "vitest";
import { CodeInput } from "./CodeInput";
import { cleanCode } from "./code";
import { Avatar } from "./Feedback";

describe("cleanCode", () => {
  it.each([
    ["12a3-4 56789", "digits", "123456"],
    ["ab-c 12x9", "alphanumeric", "ABC12X"],
    ["", "digits", ""],
  ] as const)("%s (%s) → %s", (text, mode, expected) => expect(cleanCode(text, mode)).toBe(expected));
});

function Harness({ onComplete }: { onComplete: (code: string) => void }) {
  const [value, setValue] = useState("");
  return <CodeInput label="Código" value={value} onChange={setValue} onComplete={onComplete} />;
}

describe("CodeInput", () => {
  it("keeps digits only and completes once at six", () => {
    const complete = vi.fn();
    render(<Harness onComplete={complete} />);
    const input = screen.getByLabelText("Código");
    fireEvent.change(input, { target: { value: "1a2b3" } });
    expect(input).toHaveValue("123");
    expect(complete).not.toHaveBeenCalled();
    fireEvent.change(input, { target: { value: "123x456" } });
    fireEvent.change(input, { target: { value: "1234567" } });
    expect(input).toHaveValue("123456");
    expect(complete).toHaveBeenCalledTimes(1);
    expect(complete).toHaveBeenCalledWith("123456");
  });
});

describe("Avatar", () => {
  it("shows the letter on its colour when there is no photo", () => {
    render(<Avatar name="kvor" />);
    const avatar = screen.getByRole("img", { name: "kvor" });
    expect(avatar).toHaveTextContent("K");
    expect(avatar).toHaveStyle({ backgroundColor: "#F43F5E" });
  });
});
