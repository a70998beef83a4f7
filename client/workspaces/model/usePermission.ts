import { useMemo } from "react";
import { useEnvironmentContext } from "@/core/context/EnvironmentProvider";
import { permissionChecks, type PermissionChecks } from "./access";

/** The current environment's access checks; every check is false without an environment. */
export function useEnvironmentPermission(): PermissionChecks {
  const { environment } = useEnvironmentContext();
  return useMemo(() => permissionChecks(environment), [environment]);
}
