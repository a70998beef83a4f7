import { describe, expect, it } from "vitest";
import { countedValue, dueLabel, firstWord, greetingKey, meetingsCount, parseDue, priorityKey } from "./dates";
import { summarySchema } from "./summary";

describe("greeting by the local hour", () => {
  it.each([
    [0, "good_morning"],
    [11, "good_morning"],
    [12, "good_afternoon"],
    [17, "good_afternoon"],
    [18, "good_evening"],
    [23, "good_evening"],
  ])("%i h → %s", (hour, key) => {
    expect(greetingKey(hour)).toBe(key);
  });
  it.each([
    ["Ana Lima", "Ana"],
    ["  Bia  ", "Bia"],
    ["", ""],
    [undefined, ""],
  ])("first word of %j is %j", (name, word) => {
    expect(firstWord(name)).toBe(word);
  });
});

describe("due date labels", () => {
  const now = new Date(2026, 2, 10, 9, 30); // 10 March, 09:30 local
  it.each([
    ["2026-03-10 18:00:00", { key: "today_text", text: "", tone: "near" }],
    ["2026-03-10 00:00:00", { key: "today_text", text: "", tone: "near" }],
    ["2026-03-11 08:00:00", { key: "tomorrow_text", text: "", tone: "near" }],
    ["2026-03-09 23:00:00", { key: "yesterday_text", text: "", tone: "overdue" }],
    ["2026-03-01 12:00:00", { key: null, text: "01/03", tone: "overdue" }],
    ["2026-04-02", { key: null, text: "02/04", tone: "neutral" }],
    ["2026-02-30 10:00:00", { key: null, text: "", tone: "neutral" }],
    ["amanhã", { key: null, text: "", tone: "neutral" }],
    [null, { key: null, text: "", tone: "neutral" }],
  ])("%j", (due, label) => {
    expect(dueLabel(due, now)).toEqual(label);
  });

  it("reads the server's text as local time", () => {
    expect(parseDue("2026-03-10 23:59:59")?.getHours()).toBe(23);
  });
});

describe("counters", () => {
  const now = new Date(2026, 2, 10, 9, 30);
  it("meetings: today's count when there are some today, else the week's", () => {
    const week = ["2026-03-11 10:00:00", "2026-03-12 10:00:00", "2026-03-13 10:00:00"];
    expect(meetingsCount([...week, "2026-03-10 10:00:00", "2026-03-10 15:00:00"].map((d) => ({ due_date: d })), now)).toEqual({
      value: 2,
      today: true,
    });
    expect(meetingsCount([...week, "x", "2026-03-09 10:00:00"].map((d) => ({ due_date: d })), now)).toEqual({
      value: 5,
      today: false,
    });
  });

  it.each([
    [100, 0, 0],
    [100, 0.5, 88],
    [100, 1, 100],
    [100, 2, 100],
    [7, 0.1, 2],
    [0, 0.5, 0],
    [-3, 0.5, -3],
    [Number.NaN, 0.5, 0],
  ])("value %d at t=%d shows %d", (value, t, shown) => {
    expect(countedValue(value, t)).toBe(shown);
  });

  it.each([
    ["Urgente", "priority_urgent"],
    ["Alta", "priority_high"],
    ["Média", "priority_medium"],
    ["Baixa", "priority_low"],
    ["other", "priority_low"],
  ])("priority %s → %s", (priority, key) => {
    expect(priorityKey(priority)).toBe(key);
  });
});

describe("summary record", () => {
  it("reads missing counts as 0, drops unreadable items and keeps unknown fields", () => {
    const summary = summarySchema.parse({
      pending_cards: 3,
      unread_messages: "x",
      agenda: [{ id: 1, title: "A", extra: true }, "junk", { title: "no id" }],
      my_tasks_style: "list",
    });
    expect(summary.pending_cards).toBe(3);
    expect(summary.progress_cards).toBe(0);
    expect(summary.unread_messages).toBe(0);
    expect(summary.agenda).toHaveLength(1);
    expect(summary.agenda[0]).toMatchObject({ id: 1, title: "A", extra: true });
    expect(summary.priorities).toEqual([]);
    expect(summary.my_tasks_style).toBe("list");
  });
});
