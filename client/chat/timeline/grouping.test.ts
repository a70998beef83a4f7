import { describe, expect, it } from "vitest";
import type { Message } from "../model/records";
import {
  canChange,
  dividerCount,
  dividerTarget,
  isHiddenScheduled,
  layoutMessages,
  parseTime,
  unreadFrom,
} from "./grouping";

const BASE = Date.UTC(2026, 0, 15, 12, 0, 0);
const msg = (id: number, author: number, offsetSeconds: number, extra: Partial<Message> = {}): Message => ({
  id,
  author: { id: author, name: `u${author}` },
  sent_at: new Date(BASE + offsetSeconds * 1000).toISOString(),
  content: { text: `m${id}` },
  ...extra,
});
const groupsOf = (messages: Message[], divider: string | null = null) =>
  layoutMessages(messages, divider).flatMap((section) =>
    section.groups.map((group) => group.messages.map((m) => m.id)),
  );

describe("grouping", () => {
  it.each([
    ["exactly 5:00 after the group's first joins", [msg(1, 1, 0), msg(2, 1, 300)], [[1, 2]]],
    ["5:01 starts a new group", [msg(1, 1, 0), msg(2, 1, 301)], [[1], [2]]],
    [
      "the window counts from the group's first message, not the previous one",
      [msg(1, 1, 0), msg(2, 1, 200), msg(3, 1, 400)],
      [[1, 2], [3]],
    ],
    ["another author splits", [msg(1, 1, 0), msg(2, 2, 10), msg(3, 1, 20)], [[1], [2], [3]]],
    [
      "a system line between one author's messages splits them",
      [msg(1, 1, 0), msg(2, 1, 10, { system: { kind: "member_added" } }), msg(3, 1, 20)],
      [[1], [2], [3]],
    ],
  ])("%s", (_, messages, expected) => {
    expect(groupsOf(messages)).toEqual(expected);
  });

  it("starts a group at the unread divider", () => {
    expect(groupsOf([msg(1, 1, 0), msg(2, 1, 10), msg(3, 1, 20)], "2")).toEqual([[1], [2, 3]]);
  });

  it("puts groups into local calendar days", () => {
    const day = (y: number, m: number, d: number, h: number) => new Date(y, m, d, h).toISOString();
    const sections = layoutMessages(
      [
        msg(1, 1, 0, { sent_at: day(2026, 0, 14, 23) }),
        msg(2, 2, 0, { sent_at: day(2026, 0, 15, 0) }),
        msg(3, 1, 0, { sent_at: day(2026, 0, 15, 9) }),
      ],
      null,
    );
    expect(sections.map((section) => section.groups.map((group) => group.key))).toEqual([["1"], ["2", "3"]]);
  });
});

describe("the unread divider", () => {
  const twenty = Array.from({ length: 20 }, (_, i) => msg(i + 1, i % 2, i));
  it("stands before the n-th message from the newest when n are loaded", () => {
    expect(dividerTarget(twenty, 3)).toBe("18");
    expect(dividerTarget(twenty, 20)).toBe("1");
    expect(dividerTarget(twenty, 21)).toBeNull();
    expect(dividerTarget(twenty, 0)).toBeNull();
  });
  it("counts the smaller of the current and the initial unread counts", () => {
    expect(dividerCount(5, 3)).toBe(3);
    expect(dividerCount(0, 3)).toBe(0);
    expect(dividerCount(2, 7)).toBe(2);
  });
  it("counts others' messages from a message to the newest, 1 when it is not loaded", () => {
    expect(unreadFrom(twenty, "17", "1")).toBe(2);
    expect(unreadFrom(twenty, "999", "1")).toBe(1);
  });
});

describe("scheduled messages", () => {
  const now = Date.UTC(2026, 0, 15, 12);
  it.each([
    [{ schedule_status: "pending" }, true],
    [{ schedule_status: "failed" }, true],
    [{ schedule_status: "sent", scheduled_at: "2099-01-01 00:00:00" }, false],
    [{ scheduled_at: "2026-01-15 13:00:00" }, true],
    [{ scheduled_at: "2026-01-15T11:00:00" }, false],
    [{ scheduled_at: "2026-01-15T12:30:00+01:00" }, false],
    [{}, false],
  ])("%j hidden: %s", (extra, hidden) => {
    expect(isHiddenScheduled(msg(1, 1, 0, extra), now)).toBe(hidden);
  });
  it("reads a time without a zone as UTC and a space as T", () => {
    expect(parseTime("2026-01-15 12:00:00")).toBe(Date.UTC(2026, 0, 15, 12));
  });
});

describe("edit window", () => {
  it("allows one's own message for less than 5 minutes", () => {
    const m = msg(1, 7, 0);
    expect(canChange(m, "7", BASE + 299_000)).toBe(true);
    expect(canChange(m, "7", BASE + 300_000)).toBe(false);
    expect(canChange(m, "8", BASE)).toBe(false);
    expect(canChange({ ...m, deleted_at: "x" }, "7", BASE)).toBe(false);
  });
});
