import { describe, expect, it } from "vitest";
import { chooseEnvironment, creationEnvironmentSchema, creationProblem } from "./targets";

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
});
