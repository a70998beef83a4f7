import type { ReactNode } from "react";
import { gateOpens, type AccessLevel } from "./access";
import { useEnvironmentPermission } from "./usePermission";

/** Renders its children when the current user's level passes the rule, else the fallback. */
export function PermissionGate({
  anyOf,
  min,
  fallback = null,
  children,
}: {
  anyOf?: AccessLevel[];
  min?: AccessLevel;
  fallback?: ReactNode;
  children: ReactNode;
}) {
  const checks = useEnvironmentPermission();
  return <>{gateOpens(checks, { anyOf, min }) ? children : fallback}</>;
}
