import { describe, expect, it } from "vitest";
import { adjacentTask, arrowStep, popTask, pushTask, replaceTaskUuid, stackForUrl } from "./stack";
import { layoutArea, readLayout, resolveLayout } from "./layout";

describe("task stack", () => {
  it.each([
    ["pushes a new task", ["a"], "b", ["a", "b"]],
    ["keeps the top when opened again", ["a", "b"], "b", ["a", "b"]],
    ["cuts back to a deeper task", ["a", "b", "c"], "a", ["a"]],
    ["cuts back to the second", ["a", "b", "c"], "b", ["a", "b"]],
    ["starts an empty stack", [], "a", ["a"]],
  ])("%s", (_, stack, uuid, expected) => {
    expect(pushTask(stack, uuid)).toEqual(expected);
  });

  it.each([
    ["a url task not on top becomes the only one", ["a", "b"], "a", ["a"]],
    ["the top stays with its stack", ["a", "b"], "b", ["a", "b"]],
    ["no task empties it", ["a"], null, []],
  ])("%s", (_, stack, uuid, expected) => {
    expect(stackForUrl(stack, uuid)).toEqual(expected);
  });

  it("pops and swaps an optimistic uuid only when it is shown", () => {
    expect(popTask(["a", "b"])).toEqual(["a"]);
    expect(popTask(["a"])).toEqual([]);
    expect(replaceTaskUuid(["a", "temp-1"], "temp-1", "real")).toEqual(["a", "real"]);
    expect(replaceTaskUuid(["temp-1", "b"], "temp-1", "real")).toEqual(["temp-1", "b"]);
  });

  it.each([
    ["next", ["a", "b", "c"], "b", 1, "c"],
    ["previous", ["a", "b", "c"], "b", -1, "a"],
    ["past the end", ["a", "b"], "b", 1, null],
    ["before the start", ["a", "b"], "a", -1, null],
    ["not listed", ["a", "b"], "x", 1, null],
    ["nothing open", ["a"], null, 1, null],
  ])("sibling %s", (_, siblings, current, step, expected) => {
    expect(adjacentTask(siblings, current, step)).toBe(expected);
  });

  it("arrow keys step only outside fields and without modifiers", () => {
    const input = document.createElement("input");
    const editable = document.createElement("div");
    editable.setAttribute("contenteditable", "true");
    const inner = document.createElement("span");
    editable.appendChild(inner);
    document.body.append(input, editable);
    const key = (
      k: string,
      target: EventTarget | null,
      mods: Partial<Record<"altKey" | "ctrlKey" | "metaKey" | "shiftKey", boolean>> = {},
    ) =>
      arrowStep({ key: k, altKey: false, ctrlKey: false, metaKey: false, shiftKey: false, target, ...mods });
    expect(key("ArrowDown", document.body)).toBe(1);
    expect(key("ArrowUp", document.body)).toBe(-1);
    expect(key("ArrowDown", input)).toBeNull();
    expect(key("ArrowDown", inner)).toBeNull();
    expect(key("ArrowDown", document.body, { ctrlKey: true })).toBeNull();
    expect(key("ArrowLeft", document.body)).toBeNull();
  });
});

describe("task layout", () => {
  const env = (size: unknown) => ({
    card_painel_size: "sidebar",
    user_permission: { card_painel_size: size },
  });
  it.each([
    ["a card route is always full", "/c/e1/t/u1/card", env("modal"), null, "full"],
    ["an environment route takes the environment's choice", "/c/e1/e/v1/k", env("modal"), null, "modal"],
    ["an unknown choice reads as sidebar", "/c/e1/e/v1/k", env("huge"), null, "sidebar"],
    [
      "my tasks take their area's preference",
      "/c/e1/my-tasks/list",
      null,
      { my_tasks_style: { card_painel_size: "full" } },
      "full",
    ],
    [
      "the calendar has its own area",
      "/c/e1/my-tasks/calendar",
      null,
      { my_tasks_style: { card_painel_size: "full" }, my_calendar_style: { card_painel_size: "modal" } },
      "modal",
    ],
    ["no preference reads as sidebar", "/c/e1/notes", null, {}, "sidebar"],
  ])("%s", (_, pathname, environment, enterprisePreferences, expected) => {
    expect(resolveLayout({ pathname, environment, enterprisePreferences })).toBe(expected);
  });

  it("reads areas and values", () => {
    expect(layoutArea("/c/x/chat/1")).toBe("chats_style");
    expect(layoutArea("/c/x")).toBe("my_tasks_style");
    expect(readLayout("full")).toBe("full");
    expect(readLayout(null)).toBe("sidebar");
  });
});
