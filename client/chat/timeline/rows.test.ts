import { describe, expect, it } from "vitest";
import type { Message, MessagePage } from "../model/records";
import { layoutMessages } from "./grouping";
import { flatten, holdsNewest, insertMessage, windowAt, type Pages } from "./pages";
import { newerParam } from "./queries";
import { dayAt, dividerRow, estimateRow, pagingNeed, rowOfMessage, timelineRows } from "./rows";

const m = (id: number, author: number, sentAt: string, extra: Partial<Message> = {}): Message => ({
  id,
  author: { id: author, name: `P${author}` },
  sent_at: sentAt,
  content: { text: `m${id}` },
  ...extra,
});
// Two days; 1 and 2 are one group, 3 starts another author's, 4 is the next day.
const history = [
  m(1, 1, "2026-03-02T12:00:00Z"),
  m(2, 1, "2026-03-02T12:03:00Z"),
  m(3, 2, "2026-03-02T12:04:00Z"),
  m(4, 2, "2026-03-03T12:00:00Z"),
];
const shape = (rows: ReturnType<typeof timelineRows>) =>
  rows.map((row) =>
    row.kind === "group" ? `g:${row.group.messages.map((message) => message.id).join("+")}` : row.kind,
  );

describe("timeline rows", () => {
  it.each([
    { name: "days and groups", divider: null, rows: ["day", "g:1+2", "g:3", "day", "g:4"] },
    {
      name: "the divider before its group",
      divider: "3",
      rows: ["day", "g:1+2", "divider", "g:3", "day", "g:4"],
    },
    {
      name: "the divider breaks a group",
      divider: "2",
      rows: ["day", "g:1", "divider", "g:2", "g:3", "day", "g:4"],
    },
    {
      name: "the divider after a day separator",
      divider: "4",
      rows: ["day", "g:1+2", "g:3", "day", "divider", "g:4"],
    },
  ])("lays out $name", ({ divider, rows }) => {
    expect(shape(timelineRows(layoutMessages(history, divider), divider))).toEqual(rows);
  });

  it("keeps every row's key when older messages are added before it", () => {
    const newer = timelineRows(layoutMessages(history.slice(2), null), null);
    const all = timelineRows(layoutMessages(history, null), null);
    const keys = new Set(all.map((row) => row.key));
    // the first group of the newer page is not joined by the older one (another author)
    for (const row of newer) expect(keys.has(row.key)).toBe(true);
    expect(new Set(all.map((row) => row.key)).size).toBe(all.length);
  });

  it.each([
    { id: "1", row: 1 },
    { id: "2", row: 1 },
    { id: "4", row: 4 },
    { id: "9", row: -1 },
  ])("finds message $id in row $row", ({ id, row }) => {
    expect(rowOfMessage(timelineRows(layoutMessages(history, null), null), id)).toBe(row);
  });

  it("finds the divider and the day of any row", () => {
    const rows = timelineRows(layoutMessages(history, "4"), "4");
    expect(dividerRow(rows)).toBe(4);
    expect(dividerRow(timelineRows(layoutMessages(history, null), null))).toBe(-1);
    expect(dayAt(rows, 4)?.getDate()).toBe(rows[5]?.kind === "group" ? rows[5].day.getDate() : NaN);
    expect(dayAt(rows, 0)).toEqual(dayAt(rows, 1));
    expect(dayAt([], 0)).toBeNull();
  });

  it("guesses taller rows for more content", () => {
    const [short, long] = [
      [m(1, 1, "2026-03-02T12:00:00Z")],
      [
        m(1, 1, "2026-03-02T12:00:00Z", {
          content: { text: "a\nb\nc", medias: [{ name: "f", type: "text/plain" }] },
        }),
        m(2, 1, "2026-03-02T12:01:00Z", { reactions: { "👍": [{ id: 2 }] } }),
      ],
    ].map((messages) => estimateRow(timelineRows(layoutMessages(messages, null), null)[1]));
    expect(long).toBeGreaterThan((short ?? 0) + 100);
  });
});

describe("paging at the ends", () => {
  const view = (scrollTop: number) => ({ scrollTop, clientHeight: 800, scrollHeight: 10_000 });
  it.each([
    { top: 0, older: true, newer: true, need: "older" },
    { top: 1199, older: true, newer: false, need: "older" },
    { top: 1200, older: true, newer: false, need: null },
    { top: 0, older: false, newer: true, need: null },
    { top: 9200, older: true, newer: true, need: "newer" },
    { top: 8001, older: true, newer: true, need: "newer" },
    { top: 8000, older: true, newer: true, need: null },
    { top: 9200, older: true, newer: false, need: null },
    { top: 5000, older: true, newer: true, need: null },
  ])("at $top px (older $older, newer $newer): $need", ({ top, older, newer, need }) => {
    expect(pagingNeed(view(top), { older, newer })).toBe(need);
  });
});

describe("a view opened around an old message", () => {
  const page = (current: number, ids: number[]): MessagePage => ({
    current_page: current,
    last_page: 400,
    data: ids.map((id) => m(id, 1, "2026-03-02T12:00:00Z")),
  });

  it("holds a window of older pages where new messages are not added", () => {
    const window = windowAt(page(37, [10, 11, 12]));
    expect(holdsNewest(window)).toBe(false);
    expect(insertMessage(window, m(99, 1, "2026-03-02T12:00:00Z"))).toBe(window);
    const newest: Pages = windowAt(page(1, [98]));
    expect(holdsNewest(newest)).toBe(true);
    expect(flatten(insertMessage(newest, m(99, 1, "2026-03-02T12:00:00Z"))).map((x) => x.id)).toEqual([
      98, 99,
    ]);
  });

  it.each([
    {
      name: "an old page asks for what follows its newest message",
      page: page(37, [10, 11, 12]),
      param: { after: "12" },
    },
    { name: "the newest page has nothing after it", page: page(1, [10]), param: undefined },
    { name: "an empty answer stops", page: page(3, []), param: undefined },
  ])("$name", ({ page: first, param }) => {
    expect(newerParam(first)).toEqual(param);
  });

  it("shows a message held by two pages once, where it first appears in time", () => {
    // a page fetched after new messages arrived overlaps the one fetched before
    const pages: Pages = {
      pages: [page(36, [12, 13, 14]), page(37, [10, 11, 12])],
      pageParams: [{ after: "12" }, 37],
    };
    expect(flatten(pages).map((x) => x.id)).toEqual([10, 11, 12, 13, 14]);
  });
});
