import { describe, expect, it } from "vitest";
import { chooseEnvironment, creationEnvironmentSchema, creationProblem, parentChoices } from "./targets";

describe("creation targets", () => {
  const environments = [
    creationEnvironmentSchema.parse({
      id: 3,
      uuid: "e3",
      name: "Vendas",
      pipelines: [
        { id: 30, name: "Arquivo", hide: 1 },
        { id: 31, name: "A fazer" },
      ],
    }),
    creationEnvironmentSchema.parse({ id: 4, uuid: "e4", name: "Vazio", pipelines: [] }),
  ];

  it.each([
    ["private", null, { kind: "private" }],
    ["an environment: its first shown column", 3, { kind: "environment", environmentId: 3, pipelineId: 31 }],
    ["an environment without columns", 4, { kind: "environment", environmentId: 4, pipelineId: null }],
  ])("choosing %s", (_, id, target) => {
    expect(chooseEnvironment(environments, id)).toEqual(target);
  });

  it.each([
    ["a blank title", { kind: "private" }, "  ", "title"],
    ["a private task with a title", { kind: "private" }, "x", null],
    [
      "no environment",
      { kind: "environment", environmentId: null, pipelineId: null },
      "x",
      "select_an_environment",
    ],
    ["no column", { kind: "environment", environmentId: 4, pipelineId: null }, "x", "select_a_pipeline"],
    ["a column", { kind: "environment", environmentId: 3, pipelineId: 31 }, "x", null],
  ] as const)("%s", (_, target, title, problem) => {
    expect(creationProblem(target, title)).toBe(problem);
  });

  it("needs a picked task for a subtask", () => {
    expect(creationProblem({ kind: "subtask", parent: null }, "Passo")).toBe("select_a_task");
    expect(
      creationProblem(
        { kind: "subtask", parent: { id: 1, uuid: "u", title: "T", environmentId: 3 } },
        "Passo",
      ),
    ).toBeNull();
    expect(creationProblem({ kind: "subtask", parent: null }, "  ")).toBe("title");
  });

  it("offers as parents the tasks on a board, once each, by their first board", () => {
    const items = [
      {
        id: 1,
        uuid: "a",
        title: "Placed",
        card_pivots_filtered: [{ environment_id: 3 }, { environment_id: 4 }],
      },
      { id: 1, uuid: "a", title: "Placed again" },
      { id: 2, uuid: "b", title: "Private", card_pivots: [] },
      { id: 3, uuid: "c", title: null, card_pivots: [{ environment_id: 4 }] },
      { id: "4", uuid: "d", title: "Malformed", card_pivots: [{ environment_id: 3 }] },
      "<script>",
    ];
    expect(parentChoices(items)).toEqual([
      { id: 1, uuid: "a", title: "Placed", environmentId: 3 },
      { id: 3, uuid: "c", title: "", environmentId: 4 },
    ]);
    expect(parentChoices(items, 4).map((choice) => choice.id)).toEqual([3]);
  });
});
