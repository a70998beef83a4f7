import { describe, expect, it, vi } from "vitest";
import type { Chat } from "../model/records";
import { matchesVariant, showChat, splitPeople, type DirectoryTab } from "./directories";

const chat = (kind: string, extra: Partial<Chat> = {}): Chat => ({ id: 1, kind, name: "c", ...extra });
const shared = { is_shared: true, enterprises: [{ id: 2 }] };

describe("matchesVariant", () => {
  it.each<[string, Chat, DirectoryTab[]]>([
    ["a direct chat", chat("direct"), ["people"]],
    ["an environment chat", chat("environment"), ["environments"]],
    ["a channel", chat("channel"), ["channels"]],
    ["the enterprise chat", chat("enterprise"), ["channels"]],
    ["a channel shared with a partner", chat("channel", shared), ["connections"]],
    ["a shared flag without partners", chat("channel", { is_shared: true, enterprises: [] }), ["channels"]],
  ])("%s is listed under %j", (_name, item, tabs) => {
    const all: DirectoryTab[] = ["people", "environments", "channels", "connections"];
    expect(all.filter((tab) => matchesVariant(item, tab))).toEqual(tabs);
  });
});

describe("showChat", () => {
  it.each([
    ["a hidden chat is shown with one toggle", ["show"], 1],
    ["a visible chat is toggled back after the answer hidden", ["hidden", "show"], 2],
  ])("%s", async (_name, answers, calls) => {
    const queue = [...answers];
    const toggle = vi.fn(() => Promise.resolve(queue.shift() ?? "show"));
    await showChat(toggle);
    expect(toggle).toHaveBeenCalledTimes(calls);
  });
});

describe("splitPeople", () => {
  const ana = chat("direct", { id: 1, name: "Ana" });
  const bia = chat("direct", { id: 2, name: "Bia" });
  const partner = chat("direct", { id: 3, name: "Caio", ...shared });
  it.each<[string, Chat[], { own: number[]; partners: number[] } | null]>([
    ["only own people: one list", [ana, bia], null],
    ["nobody: one list", [], null],
    ["partners apart, order kept", [partner, ana, bia], { own: [1, 2], partners: [3] }],
    ["only partners: an empty own part", [partner], { own: [], partners: [3] }],
  ])("%s", (_name, chats, expected) => {
    const split = splitPeople(chats);
    expect(split && { own: split.own.map((c) => c.id), partners: split.partners.map((c) => c.id) }).toEqual(
      expected,
    );
  });
});
