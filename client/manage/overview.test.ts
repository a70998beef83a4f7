import { describe, expect, it } from "vitest";
import { overviewParams, overviewSchema, restorePreviewSchema, EMPTY_TERMS, type Overview } from "./api";
import { filterCounts, filterOfTab, gather, nextPage, pathOfFilter, sectionsOf, canOfferCreate } from "./overview";
import { previewDate, previewTotals } from "./preview";

const page = (current: number, last: number, total: number, names: string[] = []) => ({
  current_page: current,
  last_page: last,
  per_page: 10,
  total,
  data: names.map((name, i) => ({ id: i + 1, uuid: `${name}-uuid`, name })),
});

const overview = (lists: Record<string, unknown>): Overview => overviewSchema.parse(lists);

describe("overview paging", () => {
  it.each([
    ["active has more", { enterprises: page(1, 3, 25) }, 2],
    [
      "active exhausted: the next pending page",
      { enterprises: page(2, 2, 12), enterprises_pending: page(2, 4, 35) },
      3,
    ],
    [
      "only the restore list has more",
      { enterprises: page(1, 1, 3), enterprises_pending: page(1, 1, 0), enterprises_to_restore: page(1, 2, 11) },
      2,
    ],
    ["invitations as a plain list never page", { enterprises: page(1, 1, 1), pending_invites: [] }, undefined],
    ["connections paged", { connection_invites: page(3, 5, 45) }, 4],
    ["everything exhausted", { enterprises: page(2, 2, 20), enterprises_pending: page(2, 2, 20) }, undefined],
    ["nothing sent", {}, undefined],
  ])("%s", (_, lists, expected) => {
    expect(nextPage(overview(lists))).toBe(expected);
  });
});

describe("filter counts", () => {
  it.each([
    [
      "paged lists count their total, not the page",
      {
        enterprises: page(1, 3, 25, ["a"]),
        enterprises_pending: page(1, 1, 2, ["p", "q"]),
        enterprises_to_restore: page(1, 1, 1, ["d"]),
        pending_invites: page(1, 2, 14, ["i"]),
        connection_invites: page(1, 1, 1, ["c"]),
      },
      { all: 43, active_workspaces: 27, invites: 15, deleted_workspaces: 1 },
    ],
    [
      "plain lists count their length",
      {
        enterprises: [{ id: 1, uuid: "u", name: "A" }],
        pending_invites: [
          { uuid: "i1", enterprise: { name: "X" } },
          { uuid: "i2", enterprise: { name: "Y" } },
        ],
      },
      { all: 3, active_workspaces: 1, invites: 2, deleted_workspaces: 0 },
    ],
    [
      "malformed entries are dropped, not counted",
      { pending_invites: [{ uuid: "ok", enterprise: { name: "X" } }, { nope: true }, "text"] },
      { all: 1, active_workspaces: 0, invites: 1, deleted_workspaces: 0 },
    ],
  ])("%s", (_, lists, expected) => {
    expect(filterCounts(overview(lists))).toEqual(expected);
  });

  it("counts nothing before the first page", () => {
    expect(filterCounts(undefined)).toEqual({ all: 0, active_workspaces: 0, invites: 0, deleted_workspaces: 0 });
  });
});

describe("tabs and sections", () => {
  it.each([
    [null, "all", "/manage-enterprises"],
    ["todos", "all", "/manage-enterprises"],
    ["whatever", "all", "/manage-enterprises"],
    ["ativos", "active_workspaces", "/manage-enterprises?tab=ativos"],
    ["convites", "invites", "/manage-enterprises?tab=convites"],
    ["excluidos", "deleted_workspaces", "/manage-enterprises?tab=excluidos"],
  ] as const)("tab %s → %s", (tab, filter, path) => {
    expect(filterOfTab(tab)).toBe(filter);
    expect(pathOfFilter(filter)).toBe(path);
  });

  it("shows pending before active, and every section under all", () => {
    expect(sectionsOf("active_workspaces")).toEqual(["pending", "active"]);
    expect(sectionsOf("all")).toEqual(["pending", "active", "invites", "deleted"]);
  });

  it.each([
    [true, 0, "", true],
    [false, 0, "", false],
    [true, 1, "", false],
    [true, 0, "  acme ", false],
    [true, 0, "   ", true],
  ])("create offered: done %s, pending %s, search %j → %s", (done, pending, search, expected) => {
    expect(canOfferCreate(done, pending, search)).toBe(expected);
  });
});

describe("gathering pages", () => {
  it("keeps page order and drops an entry a later page repeats", () => {
    const pages = [
      overview({ enterprises: page(1, 2, 3, ["a", "b"]) }),
      overview({ enterprises: page(2, 2, 3, ["b", "c"]) }),
    ];
    expect(gather(pages, (p) => p.enterprises).map((e) => e.name)).toEqual(["a", "b", "c"]);
  });
});

describe("overview parameters", () => {
  it("sends the page and only the non-empty, trimmed terms", () => {
    expect(overviewParams(2, { ...EMPTY_TERMS, active: " acme ", invites: "  " })).toEqual({
      page: 2,
      search_active: "acme",
    });
  });
});

describe("restore preview", () => {
  it("totals environments, stages and items", () => {
    const preview = restorePreviewSchema.parse({
      enterprise: { name: "Acme" },
      environment_list: [
        { name: "Vendas", pipelines: [{ id: 1, name: "A", cards: 2 }, { id: 2, name: "B", cards: "3" }] },
        { name: "Vazio", pipelines: [] },
      ],
    });
    expect(previewTotals(preview)).toEqual({ environments: 2, stages: 2, items: 5 });
  });

  it.each([
    [null, "—"],
    ["", "—"],
    ["not a date", "—"],
    ["2026-03-05 12:00:00", "05/03/2026"],
    ["2026-12-31T12:00:00Z", "31/12/2026"],
  ])("date %j → %s", (value, expected) => {
    expect(previewDate(value)).toBe(expected);
  });
});
