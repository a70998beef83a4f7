import type { QueryClient } from "@tanstack/react-query";
import { enterprisePushHandlers, type PushContext } from "@/core/context/pushHandlers";
import { channelNames } from "./channels";
import type { HandlerMap } from "./bindings";
import { useEnterpriseChannel, useUserScopedChannel } from "./hooks";

const isRecord = (value: unknown): value is Record<string, unknown> =>
  value !== null && typeof value === "object" && !Array.isArray(value);

/** Handlers that take a record: payloads that are not objects are dropped. */
function forRecords(handlers: Record<string, (payload: Record<string, unknown>) => void>): HandlerMap {
  return Object.fromEntries(
    Object.entries(handlers).map(([name, handler]) => [
      name,
      (payload: unknown) => {
        if (isRecord(payload)) handler(payload);
      },
    ]),
  );
}

const none: HandlerMap = {};

/**
 * Binds the enterprise context's push handlers: the enterprise channel, the user's own
 * channel inside the enterprise and the user channel, while the user and enterprise are known.
 */
export function useEnterpriseContextPush(
  ctx: Omit<PushContext, "userId" | "enterpriseId"> & { client: QueryClient },
  userId: number | null,
  enterpriseId: number | null,
): void {
  const handlers =
    userId !== null && enterpriseId !== null
      ? enterprisePushHandlers({ ...ctx, userId, enterpriseId })
      : null;
  useEnterpriseChannel(
    userId === null ? null : enterpriseId,
    handlers ? forRecords(handlers.enterprise) : none,
  );
  useUserScopedChannel(
    userId !== null && enterpriseId !== null ? channelNames.enterpriseUser(enterpriseId, userId) : null,
    handlers ? forRecords(handlers.enterpriseUser) : none,
  );
  useUserScopedChannel(
    userId !== null && enterpriseId !== null ? channelNames.user(userId) : null,
    handlers ? forRecords(handlers.user) : none,
  );
}
