import { describe, expect, it } from "vitest";
import { annexUrl, coverOf, isImageAttachment } from "./attachments";
import {
  columnColour,
  dedupeItems,
  isCardUuid,
  isTemporaryCard,
  priorityOf,
  safeHex,
  safeImageUrl,
  taskStatus,
} from "./card";
import {
  boardCardInputs,
  inputDisplayColour,
  inputDisplayValue,
  inputKind,
  kindRank,
  mergeInput,
  validateNewInput,
} from "./inputs";
import { localTitleMatcher, reduceSearch } from "./search";

describe("priority and status", () => {
  it.each([
    ["média", "Medium"],
    ["MEDIA", "Medium"],
    ["Alta", "High"],
    ["high", "High"],
    ["baixa", "Low"],
    [" urgente ", "Urgent"],
    ["normal", null],
    ["", null],
    [null, null],
  ])("priority %j shows %s", (value, key) => {
    expect(priorityOf(value)?.key ?? null).toBe(key);
  });

  it.each([
    [{ date_conclusion: "2026-01-01 10:00:00", progress: "2025-12-01" }, "completed"],
    [{ date_conclusion: null, progress: "2025-12-01 08:00:00" }, "in_progress"],
    [{ date_conclusion: null, progress: null }, "pending"],
    [{}, "pending"],
  ])("status of %j is %s", (card, status) => {
    expect(taskStatus(card)).toBe(status);
  });
});

describe("card identity", () => {
  it.each([
    ["3f2b8c1e-9a4d-4c2e-8b1a-0d9e7f6a5b4c", true],
    ["3f2b8c1e-9a4d-4c2e-8b1a-0d9e7f6a5b4", false],
    ["../../admin?x=-aaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", false],
    ["temp-123", false],
    [42, false],
  ])("uuid test for %j: %s", (value, expected) => {
    expect(isCardUuid(value)).toBe(expected);
  });

  it.each([
    [{ card_id: 0.5, card: { id: 0.5, uuid: "temp-0.5" } }, true],
    [{ card_id: 10, card: { id: 10, uuid: "temp-x" } }, true],
    [{ card_id: 10, card_pivot_id: 3.25, card: { id: 10 } }, true],
    [
      { card_id: 10, card_pivot_id: 3, card: { id: 10, uuid: "3f2b8c1e-9a4d-4c2e-8b1a-0d9e7f6a5b4c" } },
      false,
    ],
  ])("temporary card %j: %s", (item, expected) => {
    expect(isTemporaryCard(item)).toBe(expected);
  });

  it("deduplicates items sharing any key, first kept", () => {
    const a = { card_pivot_id: 1, card_id: 10 };
    const b = { card_pivot_id: 2, card: { id: 10 } };
    const c = { client_key: "ck-1", card: { uuid: "u1" } };
    const d = { card: { uuid: "u1" } };
    const e = { card_id: "undefined", card_pivot_id: "null" };
    expect(dedupeItems([a, b, c, d, e])).toEqual([a, c, e]);
  });

  it.each([
    [{ color: "#123abc", name: "x" }, "#123abc"],
    [{ color: "#FFF", name: "beta" }, "#10B981"],
    [{ color: "", name: "" }, "#3B82F6"],
    [{ color: "red;background:url(x)", name: "zeta" }, "#34D399"],
    [{ color: "#abc", name: "x" }, "#aabbcc"],
  ])("column colour of %j is %s", (column, colour) => {
    expect(columnColour(column)).toBe(colour);
  });

  it("accepts only hex colours and http(s)/data image URLs", () => {
    expect(safeHex("#12345g")).toBeNull();
    expect(safeImageUrl("javascript:alert(1)")).toBeNull();
    expect(safeImageUrl("https://cdn.example/a.png")).toBe("https://cdn.example/a.png");
    expect(safeImageUrl("data:image/png;base64,AA")).toBe("data:image/png;base64,AA");
  });
});

describe("inputs", () => {
  it.each([
    ["Texto", "text", 0],
    ["currency", "number", 1],
    ["site", "link", 2],
    ["website", "link", 2],
    ["date", "date", 3],
    ["DateTime", "datetime-local", 4],
    ["select", "select", 5],
    ["relatition", "relation", 6],
    ["file", "file", 7],
    ["rating", "rating", 99],
  ])("kind %s reads as %s with rank %d", (type, kind, rank) => {
    expect(inputKind(type)).toBe(kind);
    expect(kindRank(type)).toBe(rank);
  });

  it.each([
    [{ type: "relation", relation_card: { title: "beta" } }, "beta", "#10B981"],
    [{ type: "relation", value: "null", relation_card_title: "Zeta", color: "#111111" }, "Zeta", "#111111"],
    [{ type: "select", value: " ", option_select: { content: "Sim", color: "#00ff00" } }, "Sim", "#00ff00"],
    [{ type: "select", option_select_content: "Não", option_select_color: "#ff0000" }, "Não", "#ff0000"],
    [{ type: "text", value: "UNDEFINED", content: "olá" }, "olá", null],
    [{ type: "number", content: "12" }, "12", null],
  ])("display of %j is %j in %s", (input, text, colour) => {
    expect(inputDisplayValue(input)).toBe(text);
    expect(inputDisplayColour(input)).toBe(colour);
  });

  const list = [
    { input_card_id: 1, name: "A", type: "text", sort: 1, value: "a" },
    { input_card_id: 3, name: "C", type: "text", sort: 3, value: "c" },
  ];

  it.each([
    [
      "replaces by identity in place",
      { input_card_id: 3, name: "C", type: "text", value: "z" },
      ["1:a", "3:z"],
    ],
    ["removes a cleared value", { input_card_id: 1, type: "text", value: "" }, ["3:c"]],
    [
      "inserts before the first greater sort",
      { input_card_id: 2, name: "B", type: "text", sort: 2, value: "b" },
      ["1:a", "2:b", "3:c"],
    ],
    [
      "appends without a sort",
      { input_card_id: 9, name: "Z", type: "text", value: "z" },
      ["1:a", "3:c", "9:z"],
    ],
    [
      "leaves the list alone for an absent unknown value",
      { input_card_id: 9, type: "text", value: "" },
      ["1:a", "3:c"],
    ],
  ])("merge %s", (_, changed, expected) => {
    const merged = mergeInput(list, changed);
    expect(merged.map((entry) => `${String(entry.input_card_id)}:${String(entry.value)}`)).toEqual(expected);
  });

  it("matches by name key only when the key is unique", () => {
    const unique = [{ name: "Cor", type: "text", value: "azul" }];
    expect(mergeInput(unique, { name: "cor", type: "texto", value: "verde" })).toEqual([
      expect.objectContaining({ value: "verde" }),
    ]);
    const twice = [
      { name: "Cor", type: "text", value: "azul" },
      { name: "Cor", type: "text", value: "rosa" },
    ];
    const merged = mergeInput(twice, { name: "Cor", type: "text", value: "verde" });
    expect(merged.map((entry) => entry.value)).toEqual(["azul", "rosa", "verde"]);
  });

  it("shows board inputs in order, without hidden, files, empties or duplicates", () => {
    const shown = boardCardInputs(
      [
        { input_card_id: 5, name: "Later", type: "text", sort: 2, value: "x".repeat(40) },
        { input_card_id: 4, name: "Hidden by map", type: "text", sort: 1, value: "h" },
        { input_card_id: 6, name: "Hidden", type: "text", sort: 1, value: "h", hide: 1 },
        { input_card_id: 7, name: "Def hidden", type: "text", sort: 1, value: "h" },
        { input_card_id: 8, name: "File", type: "file", sort: 0, value: "f.pdf" },
        { input_card_id: 9, name: "Empty", type: "text", sort: 0, value: "null" },
        { input_card_id: 10, name: "Tag", type: "select", sort: 1, value: "old" },
        { input_card_id: 10, name: "Tag", type: "select", sort: 1, value: "new", color: "#f0a" },
        { input_card_id: 11, name: "Rel", type: "relation", sort: 1, value: "ok", color: "bad" },
        { input_card_id: 12, name: "Quando", type: "date", sort: 1, value: "2026-05-01" },
      ],
      [{ input_card_id: 7, hide: 1 }],
      { input_4: false },
    );
    expect(shown.map((input) => [input.name, input.text, input.chip])).toEqual([
      ["Quando", "2026-05-01", null],
      ["Tag", "new", "#ff00aa"],
      ["Rel", "ok", "#9ca3af"],
      ["Later", `${"x".repeat(30)}…`, null],
    ]);
  });

  it.each([
    [{ name: "Campo", type: "" }, "select_a_type_for_the_field"],
    [{ name: "Campo", type: "relation" }, "select_an_environment"],
    [
      { name: "Campo", type: "select", options: [{ content: "a" }, { content: " " }] },
      "all_options_must_have_values",
    ],
    [{ name: "Campo", type: "select", options: [] }, "all_options_must_have_values"],
    [{ name: "Campo", type: "relation", relation_environment_id: 3 }, null],
  ])("new input %j: %s", (draft, problem) => {
    expect(validateNewInput(draft)).toBe(problem);
  });
});

describe("attachments", () => {
  const urls = { original: "o", "1500": "x", "750": "m", "250": "s" };
  it.each([
    [{ extension: "HEIC" }, true],
    [{ extension: "pdf" }, false],
    [{ extension: "pdf", is_image: true }, true],
    [{ extension: "png", is_image: false }, false],
  ])("image test for %j: %s", (annex, expected) => {
    expect(isImageAttachment(annex)).toBe(expected);
  });

  it.each([
    ["250", { ...urls }, "s"],
    ["750", { original: "o", "1500": "x" }, "x"],
    ["1500", { original: "o" }, "o"],
    ["original", { "250": "s" }, "s"],
  ] as const)("size %s picks from %j: %s", (size, annexUrls, expected) => {
    expect(annexUrl({ urls: annexUrls, extension: "png" }, size)).toBe(expected);
  });

  it("asks a gif for the original first and covers with the first image", () => {
    expect(annexUrl({ urls, extension: "gif" }, "250")).toBe("o");
    const cover = coverOf([
      { id: 1, extension: "pdf", urls },
      { id: 2, extension: "jpg", urls: { "750": "m2" } },
      { id: 3, extension: "png", urls },
    ]);
    expect(cover).toMatchObject({ id: 2, url: "m2" });
    expect(coverOf([{ id: 1, extension: "pdf", urls }])).toBeNull();
  });
});

describe("search reduction", () => {
  it.each([
    ["ana", "ana"],
    ["ana maria", "maria"],
    ["joão ana", "joão"],
    ["  ", ""],
    ["caaaasa", "casa"],
    ["x loooongg", "long"],
  ])("%j sends %j", (term, sent) => {
    expect(reduceSearch(term)).toBe(sent);
  });

  it("matches every word locally with runs collapsed, only for two or more words", () => {
    expect(localTitleMatcher("ana")).toBeNull();
    const match = localTitleMatcher("ana maria");
    expect(match?.("Reunião com Maria e Ana")).toBe(true);
    expect(match?.("Maria")).toBe(false);
    expect(localTitleMatcher("maaria ana")?.("Ana Mariia")).toBe(true);
  });
});
