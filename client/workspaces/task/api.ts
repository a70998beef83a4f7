/** The task panel's answer and its queries: ["cardDataV2", uuid] and ["cardHistory", uuid]. */
import { keepPreviousData, useQuery, type QueryClient } from "@tanstack/react-query";
import { z } from "zod/mini";
import { statusOf } from "@/core/api/errors";
import { unwrappedCardApi } from "../api/cardApi";
import { workspaceKeys } from "../api/keys";
import { isCardUuid } from "../model/card";
import {
  cardSchema,
  environmentSchema,
  historyEntrySchema,
  inputSchema,
  inputValueSchema,
  labelSchema,
  parseList,
  parseRecord,
  userEmbedSchema,
} from "../model/records";

const breadcrumbEntrySchema = z.looseObject({
  type: z.nullish(z.string()),
  id: z.nullish(z.number()),
  uuid: z.nullish(z.string()),
  title: z.nullish(z.string()),
  name: z.nullish(z.string()),
});

/** GET /card/v2/:uuid as the panel reads it. */
export const taskDetailSchema = z.looseObject({
  card: cardSchema,
  environment: z.nullish(environmentSchema),
  environment_inputs: z.nullish(z.array(inputSchema)),
  content_inputs: z.nullish(z.array(inputValueSchema)),
  files: z.nullish(z.array(z.unknown())),
  breadcrumb: z.nullish(z.array(breadcrumbEntrySchema)),
  my_role: z.nullish(z.string()),
  permissions: z.nullish(
    z.looseObject({
      level: z.nullish(z.string()),
      can_edit: z.nullish(z.boolean()),
      can_comment: z.nullish(z.boolean()),
    }),
  ),
  plan_limits: z.nullish(
    z.looseObject({
      task_assignees: z.nullish(z.looseObject({ usage: z.number(), limit: z.nullable(z.number()) })),
    }),
  ),
  history: z.nullish(z.looseObject({ data: z.array(historyEntrySchema) })),
  comments: z.nullish(z.looseObject({ data: z.array(z.unknown()) })),
});
export type TaskDetail = z.infer<typeof taskDetailSchema>;

export function parseTaskDetail(value: unknown): TaskDetail {
  const detail = parseRecord(taskDetailSchema, "task detail", value);
  const card = detail.card as typeof detail.card & { annexes_count?: unknown };
  if (card.attachments_count == null && typeof card.annexes_count === "number")
    detail.card = { ...card, attachments_count: card.annexes_count };
  return detail;
}

/** Not retried after a 403 or 404; other failures are tried twice more. */
const retry = (count: number, error: unknown) => {
  const status = statusOf(error);
  if (status === 403 || status === 404) return false;
  const message = error instanceof Error ? error.message : "";
  if (/404|not found/i.test(message)) return false;
  return count < 2;
};

export async function fetchTaskDetail(uuid: string): Promise<TaskDetail> {
  return parseTaskDetail(await unwrappedCardApi.cardV2(uuid));
}

export const TASK_FRESH_MS = 5 * 60_000;

export function useTaskDetail(uuid: string | null) {
  return useQuery({
    queryKey: workspaceKeys.cardDataV2(uuid ?? ""),
    queryFn: () => fetchTaskDetail(uuid ?? ""),
    enabled: uuid !== null && isCardUuid(uuid),
    staleTime: TASK_FRESH_MS,
    placeholderData: keepPreviousData,
    retry,
  });
}

export function prefetchTask(client: QueryClient, uuid: string) {
  if (!isCardUuid(uuid)) return;
  client
    .query({
      queryKey: workspaceKeys.cardDataV2(uuid),
      queryFn: () => fetchTaskDetail(uuid),
      staleTime: TASK_FRESH_MS,
    })
    .catch(() => undefined);
}

const historyAnswerSchema = z.union([
  z.array(historyEntrySchema),
  z.pipe(
    z.looseObject({ data: z.array(historyEntrySchema) }),
    z.transform((answer) => answer.data),
  ),
  z.pipe(
    z.looseObject({ history: z.array(historyEntrySchema) }),
    z.transform((answer) => answer.history),
  ),
]);

export function useTaskHistory(uuid: string | null) {
  return useQuery({
    queryKey: workspaceKeys.cardHistory(uuid ?? ""),
    queryFn: async () =>
      parseRecord(historyAnswerSchema, "history", await unwrappedCardApi.cardHistory(uuid ?? "")),
    enabled: uuid !== null && isCardUuid(uuid),
    staleTime: 2 * 60_000,
    retry,
  });
}

export const labelsKey = (environmentId: number) => ["labels-card", String(environmentId)];

export function useEnvironmentLabels(environmentId: number | null) {
  return useQuery({
    queryKey: labelsKey(environmentId ?? 0),
    queryFn: async () => {
      const answer = (await unwrappedCardApi.labels(environmentId ?? 0)) as { labels?: unknown };
      return parseList(labelSchema, "label", answer.labels);
    },
    enabled: environmentId !== null,
    staleTime: 5 * 60_000,
  });
}

const memberSchema = z.looseObject({
  user_id: z.nullish(z.number()),
  id: z.nullish(z.number()),
  name: z.nullish(z.string()),
  user: z.nullish(userEmbedSchema),
});
export interface Member {
  id: number;
  name: string;
}

/** The people who may be assigned: the environment's members. */
export function useEnvironmentMembers(environmentId: number | null) {
  return useQuery({
    queryKey: ["environment-members", String(environmentId ?? 0)],
    queryFn: async (): Promise<Member[]> => {
      const answer = (await unwrappedCardApi.seePermissions(environmentId ?? 0)) as Record<string, unknown>;
      const list = Array.isArray(answer)
        ? answer
        : (answer.data ?? answer.users ?? answer.members ?? answer.permissions);
      return parseList(memberSchema, "member", list)
        .map((row) => ({
          id: row.user_id ?? row.id ?? row.user?.id ?? 0,
          name: row.name ?? row.user?.name ?? "",
        }))
        .filter((member) => member.id > 0);
    },
    enabled: environmentId !== null,
    staleTime: 5 * 60_000,
  });
}
