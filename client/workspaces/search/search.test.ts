import { describe, expect, it, vi } from "vitest";
import { readLayoutMemory } from "@/core/frame/layout/layoutMemory";
import {
  environmentResults,
  environmentsOfAnswer,
  flattenTree,
  paletteEnvironment,
  recentEnvironments,
  taskPlace,
  taskResults,
  type PaletteEnvironment,
} from "./model";
import {
  environmentPath,
  environmentTaskPath,
  privateTaskPath,
  resolveTaskEnvironment,
  type ResolveDeps,
} from "./navigation";

const UUID = (n: number) => `00000000-0000-4000-8000-${String(n).padStart(12, "0")}`;
const env = (id: number, name: string, extra: Record<string, unknown> = {}) =>
  paletteEnvironment({ id, uuid: UUID(id), name, ...extra }) as PaletteEnvironment;

describe("environment results", () => {
  const local = [
    env(1, "Vendas"),
    env(2, "Quadro Demo"),
    env(3, "Vendas Sul"),
    env(4, "Pós-venda"),
    env(1, "Vendas"),
  ];

  it.each<[string, PaletteEnvironment[], string[]]>([
    ["vendas", [], ["Vendas", "Vendas Sul"]],
    ["VENDA", [], ["Vendas", "Vendas Sul", "Pós-venda"]],
    ["pos venda", [], ["Pós-venda"]],
    // the server's results follow, without those already shown
    ["vend", [env(3, "Vendas Sul"), env(9, "Revenda")], ["Vendas", "Vendas Sul", "Pós-venda", "Revenda"]],
    ["zzz", [], []],
    ["", [env(9, "Revenda")], []],
  ])("%j", (term, server, names) => {
    expect(environmentResults(local, server, term).map((entry) => entry.name)).toEqual(names);
  });

  it("takes at most 50 from the server", () => {
    const server = Array.from({ length: 80 }, (_, index) => env(100 + index, `Extra ${index}`));
    expect(environmentResults([], server, "extra")).toHaveLength(50);
  });

  it("shows the last five, newest first, without text", () => {
    const list = [1, 2, 3, 4, 5, 6, 7].map((id) => env(id, `E${id}`));
    expect(recentEnvironments(list).map((entry) => entry.id)).toEqual([7, 6, 5, 4, 3]);
    const dated = [env(1, "old", { created_at: "2026-01-02" }), env(2, "new", { created_at: "2026-03-01" })];
    expect(recentEnvironments(dated).map((entry) => entry.name)).toEqual(["new", "old"]);
  });

  it("reads list and tree answers, with their folders, and refuses unsafe colours", () => {
    expect(
      environmentsOfAnswer({ environments: [{ id: 1, uuid: UUID(1), name: "A" }, { id: 0 }] }),
    ).toHaveLength(1);
    expect(environmentsOfAnswer([{ environment: { id: 2, uuid: UUID(2), name: "B" } }])[0]?.name).toBe("B");
    const tree = flattenTree({
      folders: [
        {
          folder: {
            id: 5,
            name: "Comercial",
            environments: [{ id: 1, uuid: UUID(1), name: "Vendas" }],
            children: [
              {
                id: 6,
                name: "Sub",
                environments: [{ environment: { id: 2, uuid: UUID(2), name: "Leads" } }],
              },
            ],
          },
        },
      ],
      environments: [{ id: 3, uuid: UUID(3), name: "Solto", color: "red;background:url(x)" }],
    });
    expect(tree.folders).toEqual([
      { id: 5, name: "Comercial" },
      { id: 6, name: "Sub" },
    ]);
    expect(tree.environments.map((entry) => [entry.name, entry.folderId])).toEqual([
      ["Vendas", 5],
      ["Leads", 6],
      ["Solto", null],
    ]);
    expect(tree.environments[2]?.color).toBeNull();
  });
});

describe("task results and rows", () => {
  const cards = [
    { id: 1, uuid: UUID(1), title: "Revisar contrato" },
    { id: 2, uuid: UUID(2), title: "Contrato novo" },
    { id: 1, uuid: UUID(1), title: "Revisar contrato" },
    { id: 3, uuid: UUID(3), title: "Ligar cliente" },
    { id: 4, title: "sem uuid contrato" },
  ];

  it("one per uuid, filtered by every word, starts-with first", () => {
    expect(taskResults(cards, "contrato").map((card) => card.id)).toEqual([2, 1]);
    expect(taskResults(cards, "contrato revisar").map((card) => card.id)).toEqual([1]);
    expect(taskResults(cards, "").map((card) => card.id)).toEqual([1, 2, 3]);
  });

  const lookups = {
    environmentById: (id: number) => (id === 10 ? env(10, "Vendas", { folder_id: 5 }) : null),
    folderName: (id: number) => (id === 5 ? "Comercial" : null),
    columnName: (id: number) => (id === 70 ? "Fazendo" : null),
  };

  it.each<[string, Record<string, unknown>, Record<string, unknown>]>([
    [
      "private task",
      { private: true, parent_card: { title: "Pai", parent_card: { title: "Avô" } } },
      { private: true, environment: null, parents: ["Avô", "Pai"] },
    ],
    [
      "search answer: parents root first, placements",
      {
        parents: [{ title: "Raiz" }, { title: "Meio" }],
        placements: [{ environment_id: 10, pipeline_id: 70 }],
      },
      { private: false, folder: "Comercial", column: "Fazendo", parents: ["Raiz", "Meio"] },
    ],
    [
      "placement in a known environment, column from the column lists",
      { card_pivots: [{ environment_id: 10, pipeline_id: 70 }] },
      { private: false, folder: "Comercial", column: "Fazendo", parents: [] },
    ],
    [
      "placement naming an unknown environment and its column",
      {
        card_pivots_filtered: [
          { environment: { id: 11, uuid: UUID(11), name: "Outro" }, column: { id: 80, name: "Feito" } },
        ],
      },
      { private: false, folder: null, column: "Feito" },
    ],
  ])("%s", (_name, card, expected) => {
    expect(taskPlace({ id: 1, uuid: UUID(1), title: "t", ...card }, lookups)).toMatchObject(expected);
  });
});

describe("navigation targets", () => {
  const E = UUID(900);
  const card = (extra: Record<string, unknown>) => ({ id: 5, uuid: UUID(5), title: "t", ...extra });

  it.each<[string, Record<string, unknown>, string]>([
    ["a root task", {}, `task_id=${UUID(5)}`],
    [
      "a subtask opens its root",
      { parent_card: { uuid: UUID(4), parent_card: { uuid: UUID(3) } } },
      `task_id=${UUID(3)}&open_subtask=${UUID(5)}`,
    ],
    ["a parent without uuid", { parent: { title: "x" } }, `task_id=${UUID(5)}`],
    [
      "a search answer naming its root",
      { root_card_uuid: UUID(3), parents: [{ uuid: UUID(3) }, { uuid: UUID(4) }] },
      `task_id=${UUID(3)}&open_subtask=${UUID(5)}`,
    ],
    ["a search answer of a root task", { root_card_uuid: UUID(5), parents: [] }, `task_id=${UUID(5)}`],
  ])("%s", (_name, extra, query) => {
    expect(privateTaskPath(E, card(extra))).toBe(`/c/${E}/inbox?${query}`);
    expect(environmentTaskPath(E, UUID(10), card(extra))).toBe(`/c/${E}/e/${UUID(10)}/k?${query}`);
  });

  it("has no path for a task without uuid", () => {
    expect(privateTaskPath(E, { id: 1, uuid: "" })).toBeNull();
  });

  it.each<[string, unknown, string]>([
    ["nothing remembered", {}, "k"],
    ["the environment's own view", { lastEnvironmentViewByEnvUuid: { [UUID(10)]: "list" } }, "list"],
    ["the last main route's view", { lastMainRoute: `/c/${E}/e/${UUID(11)}/list` }, "list"],
    [
      "its own view before the last route's",
      { lastEnvironmentViewByEnvUuid: { [UUID(10)]: "k" }, lastMainRoute: `/c/${E}/e/${UUID(11)}/list` },
      "k",
    ],
    ["a last route that is no environment view", { lastMainRoute: `/c/${E}/inbox` }, "k"],
  ])("an environment opens in its view: %s", (_name, memory, view) => {
    expect(environmentPath(E, UUID(10), readLayoutMemory(memory))).toBe(`/c/${E}/e/${UUID(10)}/${view}`);
  });

  const deps = (extra: Partial<ResolveDeps> = {}): ResolveDeps => ({
    cached: [env(10, "Vendas"), env(12, "Suporte")],
    columnEnvironment: (columnId) => (columnId === 70 ? 12 : null),
    loadWithRelations: vi.fn(() => Promise.resolve({ card: { card_pivots: [{ environment_id: 10 }] } })),
    ...extra,
  });

  it.each<[string, Record<string, unknown>, string | null, boolean]>([
    [
      "a placement naming its environment",
      { card_pivots: [{ environment: { id: 13, uuid: UUID(13) } }] },
      UUID(13),
      false,
    ],
    [
      "a placement's id among the cached environments",
      { card_pivots: [{ environment_id: 12 }] },
      UUID(12),
      false,
    ],
    ["the home environment among the cached ones", { environment_id: 10 }, UUID(10), false],
    ["the column map", { pipeline_id: 70 }, UUID(12), false],
    ["the card read with its relations", { pipeline_id: 71 }, UUID(10), true],
  ])("resolves the environment through %s", async (_name, extra, uuid, loaded) => {
    const given = deps();
    const found = await resolveTaskEnvironment(card(extra), given);
    expect(found?.uuid ?? null).toBe(uuid);
    expect(vi.mocked(given.loadWithRelations).mock.calls.length > 0).toBe(loaded);
  });

  it("gives null when nothing tells the environment", async () => {
    const found = await resolveTaskEnvironment(
      card({}),
      deps({ loadWithRelations: () => Promise.resolve({ card: {} }) }),
    );
    expect(found).toBeNull();
  });
});
