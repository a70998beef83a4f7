import { describe, expect, it } from "vitest";
import type { TreeEnvironment } from "../tree/folders";
import { editBody, editValuesOf } from "./editValues";

const environment = (patch: Partial<TreeEnvironment>): TreeEnvironment => ({
  id: 5,
  uuid: "u5",
  name: "Vendas",
  color: null,
  photo: null,
  folder_id: null,
  ...patch,
});

describe("environment edit values", () => {
  it.each<
    [
      string,
      Partial<TreeEnvironment>,
      { color: string | null; emoji: string | null; folderId: number | null },
    ]
  >([
    [
      "a colour in a folder",
      { color: "#16a34a", folder_id: 4 },
      { color: "#16a34a", emoji: null, folderId: 4 },
    ],
    [
      "an emoji wins over its colour",
      { color: "#6366f1", photo: "🚀" },
      { color: null, emoji: "🚀", folderId: null },
    ],
    ["a colour that is not hex is dropped", { color: "red;x" }, { color: null, emoji: null, folderId: null }],
    [
      "an image address is no emoji",
      { photo: "https://x/y.png", color: "#2563eb" },
      { color: "#2563eb", emoji: null, folderId: null },
    ],
  ])("start from %s", (_, patch, expected) => {
    expect(editValuesOf(environment(patch))).toEqual({ name: "Vendas", ...expected });
  });

  it.each([
    [
      { name: " Novo ", color: "#2563eb", emoji: null, folderId: 3 },
      { name: "Novo", photo: "", color: "#2563eb", folder_id: 3 },
    ],
    [
      { name: "Novo", color: "#2563eb", emoji: "🔥", folderId: null },
      { name: "Novo", photo: "🔥", color: "", folder_id: null },
    ],
    [
      { name: "Novo", color: null, emoji: null, folderId: null },
      { name: "Novo", photo: "", color: "", folder_id: null },
    ],
  ])("sends %o as the PUT body", (values, expected) => {
    expect(editBody(values, 9)).toEqual({ enterprise_id: 9, lead: true, ...expected });
  });
});
