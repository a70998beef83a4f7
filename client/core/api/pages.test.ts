import { describe, expect, it } from "vitest";
import { nextCursor, nextMoreFlagPage, nextNumberedPage } from "./pages";

describe("page shapes", () => {
  it.each([
    [{ current_page: 1, last_page: 3 }, 2],
    [{ current_page: 3, last_page: 3 }, undefined],
    [{ data: { current_page: "2", last_page: "4", data: [] } }, 3],
    [{ meta: { current_page: 1, last_page: 2 } }, 2],
    [{ data: [] }, undefined],
    ["<html>", undefined],
  ])("numbered %j → %s", (page, next) => expect(nextNumberedPage(page)).toBe(next));
  it.each([
    [{ has_more: true }, 3, 4],
    [{ has_more: false }, 3, undefined],
    [{}, 1, undefined],
  ])("more-flag %j after %i pages → %s", (page, loaded, next) =>
    expect(nextMoreFlagPage(page, loaded)).toBe(next),
  );
  it.each([
    [{ data: { has_more: true, next_cursor: "abc" } }, "abc"],
    [{ data: { has_more: false, next_cursor: "abc" } }, undefined],
    [{ data: { has_more: true, next_cursor: null } }, undefined],
  ])("cursor %j → %s", (page, next) => expect(nextCursor(page)).toBe(next));
});
