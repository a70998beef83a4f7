import { describe, expect, it, vi } from "vitest";
import { isForceLightPath, readStoredChoice, resolveTheme, themeFromAnswer } from "./theme";
import { createTitlebarSync, parseColor } from "./titlebar";

describe("theme choice", () => {
  it.each([
    ["light", false, "light"],
    ["light", true, "light"],
    ["dark", false, "dark"],
    ["system", true, "dark"],
    ["system", false, "light"],
  ] as const)("%s with system dark %s → %s", (choice, systemDark, expected) => {
    expect(resolveTheme(choice, systemDark)).toBe(expected);
  });

  it("reads a missing or unknown stored value as light", () => {
    expect(readStoredChoice(null)).toBe("light");
    expect(readStoredChoice("Dark")).toBe("light");
    expect(readStoredChoice("system")).toBe("system");
  });

  it.each([
    ["dark", "dark"],
    [{ desktop_theme: "system" }, "system"],
    [{ theme: "dark" }, "dark"],
    [{ message: "light" }, "light"],
    [{ preferences: { desktop_theme: "dark" } }, "dark"],
    [{ desktop_theme: "sepia" }, "light"],
    ["DARK", "light"],
    [null, "light"],
    [42, "light"],
  ])("server answer %j → %s", (answer, expected) => {
    expect(themeFromAnswer(answer)).toBe(expected);
  });

  it.each([
    ["/login", true],
    ["/login/abc", true],
    ["/onboarding/enterprise", true],
    ["/invite/123", true],
    ["/invite", false],
    ["/admin/login", true],
    ["/admin/dashboard", false],
    ["/c/1/notes", false],
    ["/", false],
  ])("force-light for %s: %s", (path, expected) => {
    expect(isForceLightPath(path)).toBe(expected);
  });
});

describe("title bar colour", () => {
  it.each([
    ["rgb(9, 9, 11)", { r: 9, g: 9, b: 11 }],
    ["rgba(255, 255, 255, 0.5)", { r: 255, g: 255, b: 255 }],
    ["rgb(12.6 0 255)", { r: 13, g: 0, b: 255 }],
    ["#fff", { r: 255, g: 255, b: 255 }],
    ["#5A1980", { r: 90, g: 25, b: 128 }],
    ["oklch(0.2 0 0)", null],
    ["", null],
    ["rgb(300, 0, 0)", null],
  ])("%s", (text, expected) => {
    expect(parseColor(text)).toEqual(expected);
  });

  function harness(read: () => { color: string; classes: string[] }) {
    const frames: Array<() => void> = [];
    const send = vi.fn();
    const schedule = createTitlebarSync({ requestFrame: (cb) => frames.push(cb), read, send });
    const runFrame = () => frames.splice(0).forEach((cb) => cb());
    return { schedule, send, runFrame, frames };
  }

  it("sends once per animation frame, with the state at the time of the frame", () => {
    let state = { color: "rgb(255, 255, 255)", classes: ["light"] };
    const { schedule, send, runFrame, frames } = harness(() => state);
    schedule();
    schedule();
    state = { color: "rgb(9, 9, 11)", classes: ["dark"] };
    schedule();
    expect(frames).toHaveLength(1);
    runFrame();
    expect(send).toHaveBeenCalledTimes(1);
    expect(send).toHaveBeenCalledWith({ r: 9, g: 9, b: 11, dark: true });
    schedule();
    runFrame();
    expect(send).toHaveBeenCalledTimes(2);
  });

  it("is not dark on a force-light page and skips unreadable colours", () => {
    let state = { color: "#ffffff", classes: ["dark", "force-light"] };
    const { schedule, send, runFrame } = harness(() => state);
    schedule();
    runFrame();
    expect(send).toHaveBeenLastCalledWith({ r: 255, g: 255, b: 255, dark: false });
    state = { color: "color(display-p3 1 0 0)", classes: ["dark"] };
    schedule();
    runFrame();
    expect(send).toHaveBeenCalledTimes(1);
  });
});
