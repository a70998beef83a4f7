import { describe, expect, it } from "vitest";
import { chatTarget, homeTarget, preferenceSectionFor, sectionFromPath, sectionTargets } from "./sections";

describe("section of a path", () => {
  it.each([
    ["/c/E/chat/3/messages", "chat", "chats_style"],
    ["/c/E/notes", "notes", "my_notes_style"],
    ["/c/E/my-tasks/calendar", "calendar", "my_calendar_style"],
    ["/c/E/my-tasks/list", "tasks", "my_tasks_style"],
    ["/c/E/my-tasks", "tasks", "my_tasks_style"],
    ["/c/E/e/V/k", "home", "my_tasks_style"],
    ["/c/E", "home", "my_tasks_style"],
  ])("%s → %s, preferences %s", (path, section, preference) => {
    expect(sectionFromPath(path)).toBe(section);
    expect(preferenceSectionFor(path)).toBe(preference);
  });
});

describe("section targets", () => {
  it("home goes to the last board unless already there", () => {
    expect(homeTarget("E", "/c/E/e/V/k?f=1", "/c/E/notes")).toBe("/c/E/e/V/k?f=1");
    expect(homeTarget("E", "/c/E/e/V/k?f=1", "/c/E/e/V/k?f=1")).toBe("/c/E");
    expect(homeTarget("E", null, "/c/E/notes")).toBe("/c/E");
  });

  it("chat follows current chat, stored chat, latest message, then the list", () => {
    const chats = [
      { id: 1, last_message: { sent_at: "2026-01-01T10:00:00Z" } },
      { id: 2, last_message: { sent_at: "2026-01-03T10:00:00Z" } },
      { id: 3, last_message: null },
    ];
    expect(chatTarget("E", 9, "8", chats)).toBe("/c/E/chat/9/messages");
    expect(chatTarget("E", null, "8", chats)).toBe("/c/E/chat/8/messages");
    expect(chatTarget("E", null, null, chats)).toBe("/c/E/chat/2/messages");
    expect(chatTarget("E", null, null, [])).toBe("/c/E/chat");
    expect(chatTarget("E", null, "a/b", [])).toBe("/c/E/chat/a%2Fb/messages");
  });

  it("tasks, calendar and notes have fixed targets, notes with its last query", () => {
    const targets = sectionTargets("E", {
      current: "/c/E",
      lastAccess: null,
      notesQuery: "q=plan",
      currentChatId: null,
      storedChatId: null,
      chats: [],
    });
    expect(targets).toEqual({
      home: "/c/E",
      tasks: "/c/E/my-tasks/list",
      calendar: "/c/E/my-tasks/calendar",
      notes: "/c/E/notes?q=plan",
      chat: "/c/E/chat",
    });
  });
});
