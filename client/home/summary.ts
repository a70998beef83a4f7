import { z } from "zod/mini";
import { mainApi } from "../core/api/instances";

const count = z._default(z.catch(z.number(), 0), 0);
const text = z.catch(z.nullish(z.string()), null);

export const taskItemSchema = z.looseObject({
  id: z.union([z.number(), z.string()]),
  uuid: text,
  title: z.catch(z.string(), ""),
  due_date: text,
  priority: text,
  progress: z.optional(z.unknown()),
  pipeline: z.catch(z.nullish(z.looseObject({ name: text })), null),
  updated_at: text,
  is_private: z.optional(z.unknown()),
  environment: z.catch(
    z.nullish(
      z.looseObject({
        id: z.catch(z.nullish(z.number()), null),
        uuid: text,
        name: text,
        color: text,
        photo: text,
      }),
    ),
    null,
  ),
});
export type TaskItem = z.infer<typeof taskItemSchema>;

const itemList = z.pipe(
  z._default(z.catch(z.array(z.unknown()), []), []),
  z.transform((items) =>
    items.flatMap((item) => {
      const parsed = taskItemSchema.safeParse(item);
      return parsed.success ? [parsed.data] : [];
    }),
  ),
);

/** The home summary (`data` of `GET /dashboard/info`); unreadable parts read as empty. */
export const summarySchema = z.looseObject({
  pending_cards: count,
  progress_cards: count,
  unread_messages: count,
  meets: itemList,
  agenda: itemList,
  priorities: itemList,
  my_tasks_style: z.optional(z.unknown()),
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

export const isPrivate = (item: TaskItem) =>
  item.is_private === true || item.is_private === 1 || item.is_private === "1";
