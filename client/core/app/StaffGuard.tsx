import { useQueryClient } from "@tanstack/react-query";
import { useEffect, useState } from "react";
import { useTranslation } from "react-i18next";
import { Navigate, Outlet, useLocation } from "react-router";
import { toast } from "@/ui/toast";
import { useEnterpriseContext } from "../context/enterpriseContext";
import { roleKey, useRole } from "../context/queries";
import { createToastOnce, staffDecision } from "./routeRules";

const toastOnce = createToastOnce();

/**
 * Routes for the enterprise's staff. The role is fetched again whenever the guard
 * appears or the enterprise changes; a member is told once per enterprise and path and
 * sent to the enterprise's home. The server enforces the same rights on every endpoint.
 */
export function StaffGuard() {
  const { t } = useTranslation();
  const client = useQueryClient();
  const { pathname } = useLocation();
  const { enterprise } = useEnterpriseContext();
  const [since] = useState(() => Date.now());
  const enterpriseId = enterprise?.id ?? null;

  useEffect(() => {
    if (enterpriseId !== null) void client.invalidateQueries({ queryKey: roleKey(enterpriseId) });
  }, [client, enterpriseId]);

  const role = useRole(enterpriseId);
  const decision = staffDecision({
    enterpriseKnown: enterprise !== null,
    roleFetched: role.dataUpdatedAt >= since || role.errorUpdatedAt >= since,
    roleError: role.isError,
    hasRole: role.data !== undefined && role.data !== null,
    isStaff: role.isAdmin || role.isManager,
  });

  const uuid = enterprise?.uuid ?? "";
  useEffect(() => {
    if (decision === "deny" && toastOnce(uuid, pathname))
      toast.error(t("you_dont_have_permission"), { id: `no-permission:${uuid}:${pathname}` });
  }, [decision, uuid, pathname, t]);

  if (decision === "wait") return null;
  if (decision === "allow") return <Outlet />;
  return <Navigate to={`/c/${encodeURIComponent(uuid)}`} replace />;
}

/** Settings pages only the owner may open; others land on the settings' first page. */
export function OwnerOnly() {
  const { enterprise } = useEnterpriseContext();
  const role = useRole(enterprise?.id);
  if (!role.isSuccess) return null;
  if (role.isOwner) return <Outlet />;
  return <Navigate to={`/c/${encodeURIComponent(enterprise?.uuid ?? "")}/settings/information`} replace />;
}
