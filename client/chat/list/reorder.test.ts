import { describe, expect, it } from "vitest";
import type { Chat, ChatList } from "../model/records";
import { populateFromList } from "../store/chatStore";
import { planDrop, sortMap, withFavorite, withSectionOrder, type DropTarget } from "./reorder";
import type { SectionId } from "./sections";

const chat = (id: number, kind: string, extra: Partial<Chat> = {}): Chat => ({
  id,
  kind,
  name: `c${id}`,
  ...extra,
});
const sections: Record<SectionId, string[]> = {
  favorites: ["9"],
  directs: ["1", "2", "3"],
  environments: ["4"],
  channel: ["5", "6"],
  connections: [],
};
const to = (section: SectionId, overId: string | null, after = false): DropTarget => ({
  section,
  overId,
  after,
});

describe("planDrop", () => {
  it.each([
    [
      "before a chat of its section",
      chat(3, "direct"),
      to("directs", "1"),
      { section: "directs", order: ["3", "1", "2"], toggleFavorite: false },
    ],
    [
      "after a chat of its section",
      chat(1, "direct"),
      to("directs", "2", true),
      { section: "directs", order: ["2", "1", "3"], toggleFavorite: false },
    ],
    [
      "into favourites, before the favourite",
      chat(2, "direct"),
      to("favorites", "9"),
      { section: "favorites", order: ["2", "9"], toggleFavorite: true },
    ],
    [
      "into an empty favourites zone",
      chat(5, "channel"),
      to("favorites", null),
      { section: "favorites", order: ["9", "5"], toggleFavorite: true },
    ],
    [
      "out of favourites into its own section",
      chat(9, "channel", { is_favorite: true }),
      to("channel", "6", true),
      { section: "channel", order: ["5", "6", "9"], toggleFavorite: true },
    ],
    [
      "an enterprise chat into channels",
      chat(6, "enterprise"),
      to("channel", "5"),
      { section: "channel", order: ["6", "5"], toggleFavorite: false },
    ],
  ])("%s", (_name, dragged, target, plan) => {
    expect(planDrop(sections, dragged, target)).toEqual(plan);
  });

  it.each([
    ["a direct chat into channels", chat(1, "direct"), to("channel", "5")],
    ["a favourite channel into directs", chat(9, "channel", { is_favorite: true }), to("directs", "1")],
    [
      "a shared direct chat into directs",
      chat(7, "direct", { is_shared: true, enterprises: [{ id: 2 }] }),
      to("directs", "1"),
    ],
    ["a chat dropped on itself", chat(2, "direct"), to("directs", "2")],
    ["a chat dropped where it is", chat(1, "direct"), to("directs", "2")],
  ])("refuses or ignores %s", (_name, dragged, target) => {
    expect(planDrop(sections, dragged, target)).toBeNull();
  });
});

describe("the stored arrangement", () => {
  it("maps ids to indexes once each and keeps the other sections and fields", () => {
    expect(sortMap(["3", "1", "3", "2"])).toEqual({ "3": 0, "1": 1, "2": 2 });
    const style = { sort: { channel: { "5": 0 } }, theme: "x" } as ChatList["chats_style"];
    expect(withSectionOrder(style, "directs", ["2", "1"])).toEqual({
      sort: { channel: { "5": 0 }, directs: { "2": 0, "1": 1 } },
      theme: "x",
    });
    expect(withSectionOrder(null, "favorites", ["1"])).toEqual({ sort: { favorites: { "1": 0 } } });
  });

  it("keeps a flipped favourite when the store is rebuilt from the cached list", () => {
    const list: ChatList = {
      favorites: { directs: [], environments: [], channel: [chat(5, "channel")] },
      channel: [chat(5, "channel")],
      environments: [],
      directs: [chat(1, "direct")],
      connections: [],
    };
    const added = populateFromList(withFavorite(list, chat(1, "direct"), true));
    expect(added["1"]!.is_favorite).toBe(true);
    expect(added["5"]!.is_favorite).toBe(true);
    const removed = populateFromList(withFavorite(list, chat(5, "channel", { is_favorite: true }), false));
    expect(removed["5"]!.is_favorite).toBe(false);
    expect(Object.keys(removed).sort()).toEqual(["1", "5"]);
  });
});
