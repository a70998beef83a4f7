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
  | { kind: "private" }
  | { kind: "environment"; environmentId: number | null; pipelineId: number | null }
  | { kind: "subtask"; parent: ParentChoice | null };

/** A task picked as the parent of a new subtask, with the board the subtask goes to. */
export interface ParentChoice {
  id: number;
  uuid: string;
  title: string;
  environmentId: number;
}

/**
 * The tasks a subtask may be created under: those placed on a board (the first placement is
 * the subtask's board), once each, optionally only those whose first placement is one board.
 */
export function parentChoices(
  items: readonly unknown[],
  onlyEnvironmentId: number | null = null,
): ParentChoice[] {
  const seen = new Set<number>();
  const out: ParentChoice[] = [];
  for (const item of items) {
    const parsed = parentCandidate.safeParse(item);
    if (!parsed.success || seen.has(parsed.data.id)) continue;
    const first = [...(parsed.data.card_pivots_filtered ?? []), ...(parsed.data.card_pivots ?? [])].find(
      (pivot) => pivot.environment_id != null,
    )?.environment_id;
    if (first == null || (onlyEnvironmentId !== null && first !== onlyEnvironmentId)) continue;
    seen.add(parsed.data.id);
    out.push({
      id: parsed.data.id,
      uuid: parsed.data.uuid,
      title: parsed.data.title ?? "",
      environmentId: first,
    });
  }
  return out;
}

const pivotEntry = z.looseObject({ environment_id: z.nullish(z.number()) });
const parentCandidate = z.looseObject({
  id: z.number(),
  uuid: z.string(),
  title: z.nullish(z.string()),
  card_pivots: z.nullish(z.array(pivotEntry)),
  card_pivots_filtered: z.nullish(z.array(pivotEntry)),
});

/** Why the dialog may not create yet: null when it may. */
export function creationProblem(
  target: CreationTarget,
  title: string,
): null | "title" | "select_an_environment" | "select_a_pipeline" | "select_a_task" {
  if (title.trim() === "") return "title";
  if (target.kind === "private") return null;
  if (target.kind === "subtask") return target.parent ? null : "select_a_task";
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
