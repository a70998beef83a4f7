/**
 * Where the creation dialog puts a new task outside an environment: a private task, or a
 * column of an environment where the user may create tasks (GET /environments/by-permission
 * with "edit", ["environments-by-permission", "edit"]).
 */
import { useQuery } from "@tanstack/react-query";
import { z } from "zod/mini";
import { unwrappedCardApi } from "../api/cardApi";
import { environmentSchema, parseRecord, pipelineSchema } from "../model/records";

export const creationEnvironmentSchema = z.extend(environmentSchema, {
  pipelines: z.catch(z.array(pipelineSchema), []),
});
export type CreationEnvironment = z.infer<typeof creationEnvironmentSchema>;

const answerSchema = z.looseObject({ environments: z.array(creationEnvironmentSchema) });

export function useCreationEnvironments(enabled: boolean) {
  return useQuery({
    queryKey: ["environments-by-permission", "edit"],
    queryFn: async () =>
      parseRecord(
        answerSchema,
        "environments by permission",
        await unwrappedCardApi.environmentsByPermission({ min_permission: "edit" }),
      ).environments,
    enabled,
  });
}

export type CreationTarget =
  { kind: "private" } | { kind: "environment"; environmentId: number | null; pipelineId: number | null };

/** Why the dialog may not create yet: null when it may. */
export function creationProblem(
  target: CreationTarget,
  title: string,
): null | "title" | "select_an_environment" | "select_a_pipeline" {
  if (title.trim() === "") return "title";
  if (target.kind === "private") return null;
  if (target.environmentId === null) return "select_an_environment";
  if (target.pipelineId === null) return "select_a_pipeline";
  return null;
}

/** Choosing an environment preselects its first column. */
export function chooseEnvironment(
  environments: readonly CreationEnvironment[],
  environmentId: number | null,
): CreationTarget {
  if (environmentId === null) return { kind: "private" };
  const environment = environments.find((entry) => entry.id === environmentId);
  const first = environment?.pipelines.find((pipeline) => !pipeline.hide) ?? environment?.pipelines[0];
  return { kind: "environment", environmentId, pipelineId: first?.id ?? null };
}
