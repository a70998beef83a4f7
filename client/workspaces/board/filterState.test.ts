import { afterEach, describe, expect, it } from "vitest";
import { boardFilterKey, paramsOnEnter, readBoardState, saveBoardState } from "./filterState";

const q = (text: string) => new URLSearchParams(text);

describe("board URL state on entering an environment", () => {
  it.each([
    // [case, URL, saved, switched, expected URL (null: unchanged)]
    ["nothing saved, nothing asked", "", null, true, null],
    [
      "saved state comes back on a switch",
      "",
      "board_search=bug&board_order=desc",
      true,
      "board_search=bug&board_order=desc",
    ],
    ["saved state comes back on a first entry", "", "board_search=bug", false, "board_search=bug"],
    [
      "other parameters stay beside it",
      "task_id=0",
      "board_tags=1&board_tags=2",
      true,
      "task_id=0&board_tags=1&board_tags=2",
    ],
    [
      "the left environment's parameters are cleared",
      "board_search=old&task_id=x",
      "board_search=new",
      true,
      "task_id=x",
    ],
    ["a link's parameters stay on a first entry", "board_search=asked", "board_search=saved", false, null],
    ["an empty saved state restores nothing", "", "", true, null],
    [
      "a bare prefix is no board parameter",
      "board_=1",
      "board_search=bug",
      true,
      "board_=1&board_search=bug",
    ],
  ] as const)("%s", (_, url, saved, switched, expected) => {
    const next = paramsOnEnter(q(url), saved === null ? null : q(saved), switched);
    expect(next === null ? null : next.toString()).toBe(expected);
  });
});

describe("board URL state in session storage", () => {
  afterEach(() => sessionStorage.clear());
  const uuid = "5eed0000-0000-4000-8000-000000000004";

  it("keeps only the board parameters and removes the entry when none is left", () => {
    saveBoardState(uuid, q("board_search=a%20b&task_id=9&board_priority=Alta"));
    expect(sessionStorage.getItem(boardFilterKey(uuid))).toBe("board_search=a+b&board_priority=Alta");
    expect(readBoardState(uuid)?.get("board_search")).toBe("a b");
    saveBoardState(uuid, q("task_id=9"));
    expect(sessionStorage.getItem(`view-filters:board_${uuid}`)).toBeNull();
    expect(readBoardState(uuid)).toBeNull();
  });

  it("reads a tampered entry leniently, never bringing back other parameters", () => {
    sessionStorage.setItem(boardFilterKey(uuid), "task_id=1&open_task=2&board_order=desc&%%%");
    expect(readBoardState(uuid)?.toString()).toBe("board_order=desc");
    sessionStorage.setItem(boardFilterKey(uuid), "garbage");
    expect(readBoardState(uuid)).toBeNull();
  });
});
