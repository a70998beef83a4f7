import { useQueryClient } from "@tanstack/react-query";
import { useMemo } from "react";
import { useTranslation } from "react-i18next";
import { useNavigate } from "react-router";
import { toast } from "sonner";
import { useAuth } from "../../core/auth/AuthProvider";
import { useEnterpriseContext } from "../../core/context/EnterpriseProvider";
import { useEnvironmentContext } from "../../core/context/EnvironmentProvider";
import { handleEnvironmentPermissionUpdated } from "../../core/context/environmentPermission";
import { useRole } from "../../core/context/queries";
import { emitWindowEvent } from "../../core/shared/events";
import { buildPath } from "../../core/shared/paths";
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
  const navigate = useNavigate();
  const { t } = useTranslation();
  const enterpriseUuid = enterprise?.uuid ?? null;
  const userId = user?.id ?? null;
  const channelHandlers = useMemo(
    () => ({
      ...handlers,
      "environment.permission.updated": (payload: unknown) => {
        if (!isRec(payload)) return;
        handleEnvironmentPermissionUpdated(payload, {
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
              role_environment:
                typeof payload.role_environment === "string" ? payload.role_environment : null,
            }),
        });
      },
    }),
    [handlers, client, userId, environmentId, enterpriseUuid, navigate, t],
  );
  useEnvironmentChannel(enterprise?.id ?? null, environmentId, channelHandlers);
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
