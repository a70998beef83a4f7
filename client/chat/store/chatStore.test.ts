import { describe, expect, it } from "vitest";
import { badgeText, groupSections, orderSection, sectionOf } from "../list/sections";
import type { Chat, ChatList } from "../model/records";
import { populateFromList } from "./chatStore";

const chat = (id: number, kind: string, extra: Partial<Chat> = {}): Chat => ({ id, kind, name: `c${id}`, ...extra });
const empty = { channel: [], environments: [], directs: [], connections: [] };

describe("populateFromList", () => {
  it("gives the same store for favourites as a list or as an object", () => {
    const asList: ChatList = { ...empty, favorites: [chat(1, "direct")], directs: [chat(2, "direct")] };
    const asObject: ChatList = {
      ...empty,
      favorites: { directs: [chat(1, "direct")], environments: [], channel: [] },
      directs: [chat(2, "direct")],
    };
    expect(populateFromList(asList)).toEqual(populateFromList(asObject));
  });

  it("lists a chat in favourites and in a section once, as a favourite, and forces the flags", () => {
    const chats = populateFromList({
      ...empty,
      favorites: [chat(1, "channel", { is_favorite: false })],
      channel: [chat(1, "channel"), chat(3, "channel", { is_favorite: true })],
    });
    expect(Object.keys(chats)).toEqual(["1", "3"]);
    expect(chats["1"]!.is_favorite).toBe(true);
    expect(chats["3"]!.is_favorite).toBe(false);
  });
});

describe("sections", () => {
  it("puts every chat in one section: enterprise chats under channels, shared ones under connections", () => {
    expect(sectionOf(chat(1, "enterprise"))).toBe("channel");
    expect(sectionOf(chat(1, "direct", { is_shared: true, enterprises: [{}] }))).toBe("connections");
    expect(sectionOf(chat(1, "environment", { is_favorite: true }))).toBe("favorites");
  });

  it("orders by stored positions, the rest last in their order; else by the newest message", () => {
    const chats = [chat(1, "direct"), chat(2, "direct"), chat(3, "direct"), chat(4, "direct")];
    expect(orderSection(chats, { "3": 0, "1": 1 }).map((c) => c.id)).toEqual([3, 1, 2, 4]);
    const timed = [
      chat(1, "direct", { last_message: { id: 1, sent_at: "2026-01-01T00:00:00Z" } }),
      chat(2, "direct"),
      chat(3, "direct", { last_message: { id: 2, sent_at: "2026-01-02T00:00:00Z" } }),
    ];
    expect(orderSection(timed, {}).map((c) => c.id)).toEqual([3, 1, 2]);
    expect(groupSections(timed, null).directs.map((c) => c.id)).toEqual([3, 1, 2]);
  });

  it.each([
    [5, false, "5"],
    [99, false, "99"],
    [100, false, "99+"],
    [9, true, "9"],
    [10, true, "9+"],
  ])("badge for %i (rail %s) is %s", (count, rail, text) => {
    expect(badgeText(count, rail)).toBe(text);
  });
});
