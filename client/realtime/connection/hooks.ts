import { useEffect, useRef } from "react";
import { bindEnterpriseChannel, bindUserScoped, type HandlerMap } from "./bindings";
import { channelNames } from "./channels";
import { mainPush, type PushConnection } from "./connections";

/** Keeps the latest handler map where the bindings read it when an event arrives. */
function useLatest(handlers: HandlerMap) {
  const ref = useRef(handlers);
  useEffect(() => {
    ref.current = handlers;
  });
  return ref;
}

/**
 * Binds the handlers on `private-enterprise.<id>` while the id is present; a new handler
 * map on re-render does not re-subscribe, a new id releases the old channel.
 */
export function useEnterpriseChannel(
  enterpriseId: number | null | undefined,
  handlers: HandlerMap,
  connection: () => PushConnection = mainPush,
): void {
  const latest = useLatest(handlers);
  useEffect(() => {
    if (enterpriseId === null || enterpriseId === undefined) return;
    return bindEnterpriseChannel(connection().table, enterpriseId, () => latest.current);
  }, [enterpriseId, connection, latest]);
}

/** Binds the handlers on a user-scoped channel (user, enterprise user, environment) while named. */
export function useUserScopedChannel(
  name: string | null,
  handlers: HandlerMap,
  connection: () => PushConnection = mainPush,
): void {
  const latest = useLatest(handlers);
  useEffect(() => {
    if (name === null) return;
    return bindUserScoped(connection().table, name, () => latest.current);
  }, [name, connection, latest]);
}

/**
 * Binds the handlers on an environment's channel; a handler that throws is logged and does
 * not keep the event from the channel's other binders.
 */
export function useEnvironmentChannel(
  enterpriseId: number | null | undefined,
  environmentId: number | null | undefined,
  handlers: HandlerMap,
  connection: () => PushConnection = mainPush,
): void {
  const latest = useLatest(handlers);
  const name =
    enterpriseId === null ||
    enterpriseId === undefined ||
    environmentId === null ||
    environmentId === undefined
      ? null
      : channelNames.environment(enterpriseId, environmentId);
  useEffect(() => {
    if (name === null) return;
    return bindUserScoped(connection().table, name, () => latest.current, "EnvironmentWS");
  }, [name, connection, latest]);
}
