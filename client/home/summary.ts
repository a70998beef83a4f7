import { z } from "zod";
import { mainApi } from "../core/api/instances";

const count = z.number().catch(0).default(0);
const text = z.string().nullish().catch(null);

export const taskItemSchema = z.looseObject({
  id: z.union([z.number(), z.string()]),
  uuid: text,
  title: z.string().catch(""),
  due_date: text,
  priority: text,
  progress: z.unknown().optional(),
  pipeline: z.looseObject({ name: text }).nullish().catch(null),
  updated_at: text,
  is_private: z.unknown().optional(),
  environment: z
    .looseObject({
      id: z.number().nullish().catch(null),
      uuid: text,
      name: text,
      color: text,
      photo: text,
    })
    .nullish()
    .catch(null),
});
export type TaskItem = z.infer<typeof taskItemSchema>;

const itemList = z
  .array(z.unknown())
  .catch([])
  .default([])
  .transform((items) =>
    items.flatMap((item) => {
      const parsed = taskItemSchema.safeParse(item);
      return parsed.success ? [parsed.data] : [];
    }),
  );

/** The home summary (`data` of `GET /dashboard/info`); unreadable parts read as empty. */
export const summarySchema = z.looseObject({
  pending_cards: count,
  progress_cards: count,
  unread_messages: count,
  meets: itemList,
  agenda: itemList,
  priorities: itemList,
  my_tasks_style: z.unknown().optional(),
});
export type Summary = z.infer<typeof summarySchema>;

export const summaryKey = (userId: number | string, enterpriseUuid: string) =>
  ["dashboard-info", userId, enterpriseUuid] as const;

export async function fetchSummary(userId: number, enterpriseUuid: string): Promise<Summary> {
  const answer = await mainApi.get("/dashboard/info", {
    params: { enterprise_uuid: enterpriseUuid, user_id: String(userId) },
  });
  return summarySchema.parse((answer.data as { data?: unknown } | null)?.data ?? {});
}

export const isPrivate = (item: TaskItem) => item.is_private === true || item.is_private === 1 || item.is_private === "1";
