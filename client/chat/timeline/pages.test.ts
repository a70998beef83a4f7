import { describe, expect, it } from "vitest";
import type { Message } from "../model/records";
import {
  appendPages,
  flatten,
  insertMessage,
  mediaProgress,
  pagesUpTo,
  reactionNames,
  reconcileEcho,
  settleSend,
  toggleReaction,
  type Pages,
} from "./pages";

const m = (id: string | number, text: string, extra: Partial<Message> = {}): Message => ({
  id,
  author: { id: 1, name: "Ana" },
  sent_at: "2026-01-15T12:00:00Z",
  content: { text },
  ...extra,
});
const pages = (...pageData: Message[][]): Pages => ({
  pages: pageData.map((data, i) => ({ current_page: i + 1, last_page: pageData.length, data })),
  pageParams: pageData.map((_, i) => i + 1),
});
const ids = (p: Pages | undefined | null) => flatten(p ?? undefined).map((message) => String(message.id));

describe("cached pages", () => {
  it("shows pages oldest first and inserts once at the end of page 1", () => {
    const p = pages([m(3, "c"), m(4, "d")], [m(1, "a"), m(2, "b")]);
    expect(ids(p)).toEqual(["1", "2", "3", "4"]);
    expect(ids(insertMessage(insertMessage(p, m(5, "e")), m(5, "e")))).toEqual(["1", "2", "3", "4", "5"]);
  });

  it("replaces the first matching pending message with the push echo, and the answer then adds nothing", () => {
    const pending = m("temp-1", "oi", {
      _pending: true,
      content: { text: "oi", medias: [{ url: "blob:x" }] },
    });
    const other = m("temp-2", "oi", { _pending: true });
    const p = pages([m(1, "a"), pending, other]);
    const echo = m(9, "oi", { content: { text: "oi", medias: [{ url: "/api/chats/files/u" }] } });
    const echoed = reconcileEcho(p, echo);
    expect(ids(echoed)).toEqual(["1", "9", "temp-2"]);
    expect(flatten(echoed ?? undefined)[1]!.content?.medias?.[0]?.url).toBe("blob:x");
    expect(ids(settleSend(echoed ?? undefined, "temp-1", echo))).toEqual(["1", "9", "temp-2"]);
    // Different media count: no match.
    expect(reconcileEcho(pages([pending]), m(9, "oi"))).toBeNull();
  });

  it("puts the answer in place of its optimistic message when the echo has not come", () => {
    const p = pages([m("temp-1", "oi", { _pending: true })]);
    expect(ids(settleSend(p, "temp-1", m(9, "oi")))).toEqual(["9"]);
  });
});

describe("upload progress", () => {
  it("spreads the body's progress over the files by size", () => {
    expect(mediaProgress([100, 300], 0.5)).toEqual([
      { _progress: 100, _queued: false, _done: true },
      { _progress: 33, _queued: false, _done: false },
    ]);
    expect(mediaProgress([100, 300], 0)[1]).toEqual({ _progress: 0, _queued: true, _done: false });
  });
});

describe("reactions", () => {
  it("toggles the user in and out, leaving no empty emoji", () => {
    const me = { id: 1, name: "Ana" };
    const once = toggleReaction({}, "👍", me);
    expect(once).toEqual({ "👍": [{ id: 1, name: "Ana" }] });
    expect(toggleReaction(once, "👍", me)).toEqual({});
  });
  it.each([
    [["Você"], "Você"],
    [["A", "B"], "A e B"],
    [["A", "B", "C"], "A, B e C"],
    [["A", "B", "C", "D", "E"], "A, B, C, D e E"],
    [["A", "B", "C", "D", "E", "F", "G"], "A, B, C, D e mais 3"],
  ])("names %j", (names, text) => {
    expect(reactionNames(names)).toBe(text);
  });
});

describe("loading pages up to a jump target", () => {
  const page = (n: number) => ({ current_page: n, last_page: 5, data: [m(100 - n, `p${n}`)] });
  const cache = (n: number): Pages => ({
    pages: Array.from({ length: n }, (_, i) => page(i + 1)),
    pageParams: Array.from({ length: n }, (_, i) => i + 1),
  });

  it.each([
    [1, 4, [2, 3, 4]],
    [3, 3, []],
    [3, 2, []],
    [0, 1, [1]],
  ])("with %i pages loaded, reaching page %i loads %j", (loaded, target, expected) => {
    expect(pagesUpTo(loaded === 0 ? undefined : cache(loaded), target)).toEqual(expected);
  });

  it("appends pages in order, skips the ones held and stops at a gap", () => {
    const next = appendPages(cache(1), [page(3), page(2), page(1), page(5)]);
    expect(next?.pageParams).toEqual([1, 2, 3]);
    expect(flatten(next).map((message) => message.content?.text)).toEqual(["p3", "p2", "p1"]);
    const same = cache(2);
    expect(appendPages(same, [page(2)])).toBe(same);
  });
});
