import type { QueryClient } from "@tanstack/react-query";
import { z } from "zod/mini";

const id = z.union([z.number(), z.string()]);

/** `environment.permission.updated`: whose level in which environment is now what (null: none). */
export const permissionEventSchema = z.looseObject({
  environment_id: z.optional(id),
  user_id: z.optional(id),
  role_environment: z.optional(z.nullable(z.string())),
});
type Payload = z.infer<typeof permissionEventSchema>;

export interface PermissionEventContext {
  client: QueryClient;
  /** The signed-in user's id. */
  userId: number | null;
  /** The current environment's id. */
  environmentId: number | null;
  /** The signed-in user lost access to the current environment: tell them and leave it. */
  lostAccess: () => void;
  /** Someone's level in the current environment changed: read the environment again. */
  refresh: () => void;
}

const sameId = (a: unknown, b: unknown) =>
  (typeof a === "number" || typeof a === "string") && a !== "" && String(a) === String(b);

/**
 * `environment.permission.updated` on the environment channel: the member lists, the
 * folder tree, the environment lists and the chats follow the change; the user who lost
 * access to the open environment leaves it, anyone else reads it again.
 */
export function handleEnvironmentPermissionUpdated(payload: Payload, ctx: PermissionEventContext): void {
  const { client, environmentId } = ctx;
  const named = payload.environment_id;
  const target = typeof named === "number" || typeof named === "string" ? String(named) : environmentId;
  if (target !== null && target !== "")
    void client.invalidateQueries({ queryKey: ["environment-members", String(target)] });
  void client.refetchQueries({ queryKey: ["folders"] });
  void client.refetchQueries({ queryKey: ["environments"] });
  void client.invalidateQueries({ queryKey: ["chats"] });
  const current = payload.environment_id === undefined || sameId(payload.environment_id, environmentId);
  if (!current || environmentId === null) return;
  if (payload.role_environment === null && sameId(payload.user_id, ctx.userId)) ctx.lostAccess();
  else ctx.refresh();
}
