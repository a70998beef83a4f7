import { useQueryClient } from "@tanstack/react-query";
import { useEffect, useMemo } from "react";
import { useTranslation } from "react-i18next";
import { useNavigate } from "react-router";
import { toast } from "@/ui/toast";
import { useAuth } from "@/core/auth/AuthProvider";
import { useEnterpriseContext } from "@/core/context/EnterpriseProvider";
import { useEnvironmentContext } from "@/core/context/EnvironmentProvider";
import {
  handleEnvironmentPermissionUpdated,
  permissionEventSchema,
} from "@/core/context/environmentPermission";
import { useRole } from "@/core/context/queries";
import { emitWindowEvent } from "@/core/shared/events";
import { buildPath } from "@/core/shared/paths";
import { channelNames } from "@/realtime/connection/channels";
import { ANY_EVENT } from "@/realtime/connection/dispatch";
import { useEnvironmentChannel, useUserScopedChannel } from "@/realtime/connection/hooks";
import { useEnvironmentPermission } from "../model/usePermission";
import { BOARD_VIEW_EVENTS, boardEventHandlers, cardEventSchema, privateTaskHandlers } from "./boardEvents";
import { onOwnEvents } from "../api/ownEvents";
import { noteOwnEvents, sequenced, sequencedForUser } from "./eventSequence";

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
  useEffect(() => onOwnEvents((answer) => noteOwnEvents(client, answer)), [client]);
  const handlers = useMemo(() => {
    const map = boardEventHandlers({ client, user: user ? { ...user, id: user.id } : null, isMember });
    // Every numbered event of the channel counts for the order, also those the board view
    // applies itself and those nobody here handles; only the card events are applied here.
    const counted = (apply: (payload: unknown) => void) => (payload: unknown) =>
      sequenced(client, environmentId, payload, () => apply(payload));
    const ignore = () => undefined;
    return {
      ...Object.fromEntries(
        Object.entries(map).map(([name, handler]) => [
          name,
          counted(BOARD_VIEW_EVENTS.includes(name) ? ignore : handler),
        ]),
      ),
      [ANY_EVENT]: counted(ignore),
    };
  }, [client, user, isMember, environmentId]);
  const navigate = useNavigate();
  const { t } = useTranslation();
  const enterpriseUuid = enterprise?.uuid ?? null;
  const userId = user?.id ?? null;
  const channelHandlers = useMemo(
    () => ({
      ...handlers,
      // Access changes reach every window unnumbered: they are not board changes.
      "environment.permission.updated": (payload: unknown) => {
        const event = permissionEventSchema.safeParse(payload);
        if (!event.success) return;
        handleEnvironmentPermissionUpdated(event.data, {
          client,
          userId,
          environmentId,
          lostAccess: () => {
            const key = "no_permission_to_access_environment";
            toast.error(t(key), { id: key });
            emitWindowEvent("kvor:clear-environment");
            if (enterpriseUuid)
              void navigate(buildPath("/c/:uuid", { uuid: enterpriseUuid }), { replace: true });
          },
          refresh: () =>
            emitWindowEvent("kvor:environment-permission-updated", {
              id: environmentId ?? "",
              role_environment: event.data.role_environment ?? null,
            }),
        });
      },
    }),
    [handlers, client, userId, environmentId, enterpriseUuid, navigate, t],
  );
  useEnvironmentChannel(enterprise?.id ?? null, environmentId, channelHandlers);
  // A private card's events never travel on the shared environment channel: the server
  // sends them to each allowed person's own channel, marked restricted. A private task with
  // no board comes the same way, without an environment.
  const userHandlers = useMemo(() => {
    const map = boardEventHandlers({ client, user: user ? { ...user, id: user.id } : null, isMember });
    const tasks = privateTaskHandlers(client);
    const restricted = (name: string) => (payload: unknown) => {
      const event = cardEventSchema.safeParse(payload);
      if (!event.success || event.data.visibility?.restricted !== true) return;
      if (event.data.environment_id === null || event.data.environment_id === undefined) {
        tasks[name]?.(event.data);
        return;
      }
      if (Number(event.data.environment_id) === environmentId) map[name]?.(payload);
    };
    const ordered = (apply: (payload: unknown) => void) => (payload: unknown) =>
      sequencedForUser(client, user?.id, payload, () => apply(payload));
    return {
      ...Object.fromEntries(Object.keys(map).map((name) => [name, ordered(restricted(name))])),
      [ANY_EVENT]: ordered(() => undefined),
    };
  }, [client, user, isMember, environmentId]);
  useUserScopedChannel(user ? channelNames.user(user.id) : null, userHandlers);
  return null;
}
