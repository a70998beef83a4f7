import { describe, expect, it } from "vitest";
import type { Chat } from "../model/records";
import { commentRows, forwardTargets } from "./targets";

const chat = (id: number, kind: string, name: string) => ({ id, kind, name }) as Chat;
const chats = [
  chat(1, "direct", "Mila"),
  chat(2, "channel", "geral"),
  chat(3, "environment", "Vendas"),
  chat(4, "enterprise", "Acme"),
  chat(5, "direct", "Álvaro"),
  chat(6, "channel", "Ágil"),
  chat(7, "unknown-kind", "x"),
];
const names = (search: string) =>
  forwardTargets(chats, search).map(({ group, chats: list }) => [group, list.map((c) => c.name)]);

describe("forwardTargets", () => {
  it.each([
    [
      "",
      [
        ["directs", ["Álvaro", "Mila"]],
        ["channels", ["Acme", "Ágil", "geral"]],
        ["environments", ["Vendas"]],
      ],
    ],
    ["ALV", [["directs", ["Álvaro"]]]],
    ["  ag ", [["channels", ["Ágil"]]]],
    ["nada", []],
  ])("search %j", (search, expected) => expect(names(search)).toEqual(expected));

  it.each([
    ["", 1],
    ["a\nb", 2],
    ["1\n2\n3\n4\n5\n6", 4],
  ])("comment %j takes %i rows", (text, rows) => expect(commentRows(text)).toBe(rows));
});
