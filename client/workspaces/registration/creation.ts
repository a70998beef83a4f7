/**
 * Creating an environment with its columns and the creator's view, step by step. The columns
 * are created one after another so they keep their listed order. What is done is kept in a
 * `CreationState`: after a failure the same state is passed back in, so a retry never creates
 * the environment twice and creates only the columns (and the view) still missing.
 */
import { z } from "zod/mini";
import { environmentSchema } from "../model/records";
import type { NewEnvironmentBody, RegistrationApi } from "./api";

export interface ColumnDraft {
  /** A local key for lists and focus; never sent. */
  key: string;
  name: string;
  color: string;
  emoji: string | null;
}

export interface EnvironmentDraft {
  name: string;
  permission: "public" | "private";
  color: string;
  emoji: string | null;
  folderId: number | null;
  columns: ColumnDraft[];
  oldEnvironmentId?: number | undefined;
  /** Whether the creator's board view is recorded after the columns (default: yes). */
  recordView?: boolean;
}

export interface CreatedEnvironment {
  id: number;
  uuid: string;
}

export interface CreationState {
  environment: CreatedEnvironment | null;
  /** How many of the draft's columns exist on the server, counted from the first. */
  columnsDone: number;
  viewDone: boolean;
}

export const NOTHING_CREATED: CreationState = { environment: null, columnsDone: 0, viewDone: false };

export type CreationStep =
  { kind: "environment" } | { kind: "column"; index: number; total: number; name: string } | { kind: "view" };

/** A failed step, with everything that was created before it. */
export class CreationError extends Error {
  override readonly name = "CreationError";
  constructor(
    readonly step: CreationStep,
    readonly state: CreationState,
    override readonly cause: unknown,
  ) {
    super(`environment creation failed at ${step.kind}`);
  }
}

/** What identifies a created environment: a positive id and a uuid. */
const createdSchema = z.extend(z.pick(environmentSchema, { id: true, uuid: true }), {
  id: z.number().check(z.int()).check(z.positive()),
  uuid: z.string().check(z.trim()).check(z.minLength(1)),
});
const wrappedSchema = z.looseObject({
  environment: z.optional(z.unknown()),
  data: z.optional(z.looseObject({ environment: z.optional(z.unknown()) })),
});

/** The `environment` {id, uuid} of the creation answer (at its top, or inside `data`). */
export function createdEnvironmentOf(answer: unknown): CreatedEnvironment | null {
  const wrapped = wrappedSchema.safeParse(answer).data;
  const candidates = [wrapped?.environment, wrapped?.data?.environment, wrapped?.data, answer];
  for (const candidate of candidates) {
    const parsed = createdSchema.safeParse(candidate);
    if (parsed.success) return { id: parsed.data.id, uuid: parsed.data.uuid };
  }
  return null;
}

/** The body of `POST /environment` for a draft. */
export function environmentBody(
  draft: EnvironmentDraft,
  userId: number,
  enterpriseId: number,
): NewEnvironmentBody {
  const body: NewEnvironmentBody = {
    name: draft.name.trim(),
    user_id: userId,
    enterprise_id: enterpriseId,
    permission: draft.permission,
    photo: draft.emoji ?? "",
    folder_id: draft.folderId,
    lead: true,
    color: draft.color,
  };
  if (draft.oldEnvironmentId !== undefined) body.old_environment_id = draft.oldEnvironmentId;
  return body;
}

type CreationCalls = Pick<RegistrationApi, "createEnvironment" | "createPipeline" | "addUserView">;

/**
 * Runs the steps not yet done in `state`: the environment, each column in order, then the
 * view (unless the draft records none). Resolves with the final state; rejects with a CreationError holding the state
 * reached, which the caller passes back in to retry.
 */
export async function runCreation(
  draft: EnvironmentDraft,
  who: { userId: number; enterpriseId: number },
  api: CreationCalls,
  state: CreationState = NOTHING_CREATED,
  onStep: (step: CreationStep) => void = () => undefined,
): Promise<CreationState> {
  let reached = { ...state };
  const attempt = async (step: CreationStep, work: () => Promise<void>) => {
    onStep(step);
    try {
      await work();
    } catch (cause) {
      throw new CreationError(step, reached, cause);
    }
  };

  if (!reached.environment)
    await attempt({ kind: "environment" }, async () => {
      const answer = await api.createEnvironment(environmentBody(draft, who.userId, who.enterpriseId));
      const created = createdEnvironmentOf(answer);
      if (!created) throw new Error("the answer names no environment");
      reached = { ...reached, environment: created };
    });
  const environment = reached.environment;
  if (!environment) throw new CreationError({ kind: "environment" }, reached, null);

  const total = draft.columns.length;
  for (let index = reached.columnsDone; index < total; index += 1) {
    const column = draft.columns[index];
    if (!column) break;
    await attempt({ kind: "column", index, total, name: column.name.trim() }, async () => {
      await api.createPipeline({
        name: column.name.trim(),
        enterprise_id: who.enterpriseId,
        environment_id: environment.id,
        color: column.color,
        hide: 0,
        photo: column.emoji ?? "",
      });
      reached = { ...reached, columnsDone: index + 1 };
    });
  }

  if (!reached.viewDone && draft.recordView !== false)
    await attempt({ kind: "view" }, async () => {
      await api.addUserView({ all_view_id: "1", user_id: who.userId, environment_id: environment.id });
      reached = { ...reached, viewDone: true };
    });
  return reached;
}
