import { useQueryClient } from "@tanstack/react-query";
import { useMemo } from "react";
import { useAuth } from "../../core/auth/AuthProvider";
import { useEnterpriseContext } from "../../core/context/EnterpriseProvider";
import { useEnvironmentContext } from "../../core/context/EnvironmentProvider";
import { useRole } from "../../core/context/queries";
import { isRec } from "../../core/query/cards";
import { channelNames } from "../../realtime/connection/channels";
import { useEnvironmentChannel, useUserScopedChannel } from "../../realtime/connection/hooks";
import { useEnvironmentPermission } from "../model/usePermission";
import { BOARD_VIEW_EVENTS, boardEventHandlers } from "./boardEvents";

/**
 * The current environment's card events, bound for the whole signed-in session (not only
 * while its board is open), so every cached board, column page and task detail follows them
 * whichever screen shows. The board view binds its own few events itself.
 */
export function EnvironmentEvents() {
  const client = useQueryClient();
  const { user } = useAuth();
  const { enterprise } = useEnterpriseContext();
  const { environment } = useEnvironmentContext();
  const permission = useEnvironmentPermission();
  const role = useRole(enterprise?.id ?? null);
  const environmentId = environment?.id ?? null;
  const isMember = !(permission.hasMinPermission("complete_access") || role.isAdmin || role.isManager);
  const handlers = useMemo(() => {
    const map = boardEventHandlers({ client, user: user ? { ...user, id: user.id } : null, isMember });
    return Object.fromEntries(
      Object.entries(map)
        .filter(([name]) => !BOARD_VIEW_EVENTS.includes(name))
        .map(([name, handler]) => [name, (payload: unknown) => isRec(payload) && handler(payload)]),
    );
  }, [client, user, isMember]);
  useEnvironmentChannel(enterprise?.id ?? null, environmentId, handlers);
  // A private card's events never travel on the shared environment channel: the server
  // sends them to each allowed person's own channel, marked restricted.
  const restrictedHandlers = useMemo(
    () =>
      Object.fromEntries(
        Object.entries(handlers).map(([name, handler]) => [
          name,
          (payload: unknown) => {
            if (!isRec(payload) || Number(payload.environment_id) !== environmentId) return;
            const visibility = payload.visibility;
            if (isRec(visibility) && visibility.restricted === true) handler(payload);
          },
        ]),
      ),
    [handlers, environmentId],
  );
  useUserScopedChannel(
    user && environmentId !== null ? channelNames.user(user.id) : null,
    restrictedHandlers,
  );
  return null;
}
