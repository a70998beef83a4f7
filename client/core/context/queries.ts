import { useQuery, useQueryClient, type QueryClient } from "@tanstack/react-query";
import { useEffect } from "react";
import {
  isAdminRole,
  isManagerRole,
  isMemberRole,
  isStaffRole,
  isOwnerRole,
  roleName,
  type RoleValue,
} from "../shared/roles";
import { SESSION_KEYS, writeJson } from "../shared/storage";
import { contextApi } from "./api";
import { asEnterprise, type Enterprise } from "./model";

export const roleKey = (enterpriseId: string | number) => ["role", String(enterpriseId)] as const;
export const enterprisesKey = (userId: string | number) => ["enterprises", String(userId)] as const;

export interface Membership {
  enterprise: Enterprise;
  enterprise_id: number;
  [field: string]: unknown;
}

/** The membership list of an answer, keeping only entries with a usable enterprise. */
export function membershipsOf(answer: unknown): Membership[] {
  const list =
    answer && typeof answer === "object" ? (answer as { enterprise_pivot?: unknown }).enterprise_pivot : null;
  if (!Array.isArray(list)) return [];
  const result: Membership[] = [];
  for (const entry of list) {
    if (!entry || typeof entry !== "object") continue;
    const enterprise = asEnterprise((entry as { enterprise?: unknown }).enterprise);
    if (enterprise)
      result.push({
        ...(entry as Record<string, unknown>),
        enterprise,
        enterprise_id: Number((entry as { enterprise_id?: unknown }).enterprise_id ?? enterprise.id),
      });
  }
  return result;
}

/** The user's enterprises: 5 minutes fresh, dropped 10 minutes after last use. */
export function useEnterpriseList(userId: number | null | undefined) {
  return useQuery({
    queryKey: enterprisesKey(userId ?? "none"),
    queryFn: async () => membershipsOf(await contextApi.membershipList(userId ?? 0)),
    enabled: typeof userId === "number",
    staleTime: 5 * 60_000,
    gcTime: 10 * 60_000,
  });
}

function roleOf(answer: unknown): RoleValue {
  const role = answer && typeof answer === "object" ? (answer as { role?: unknown }).role : null;
  if (typeof role === "string") return role;
  if (role && typeof role === "object") return role;
  return null;
}

/** The user's role in an enterprise with its tests; enabled only for an all-digit id. */
export function useRole(enterpriseId: string | number | null | undefined) {
  const id = enterpriseId === null || enterpriseId === undefined ? "" : String(enterpriseId);
  const query = useQuery({
    queryKey: roleKey(id),
    queryFn: async () => roleOf(await contextApi.permission(id)),
    enabled: /^\d+$/.test(id),
    staleTime: Infinity,
    refetchOnWindowFocus: false,
    refetchInterval: false,
  });
  useEffect(() => {
    if (query.isSuccess) writeJson("session", SESSION_KEYS.role, query.data);
  }, [query.isSuccess, query.data]);
  const role = query.data ?? null;
  return {
    ...query,
    role,
    roleName: roleName(role),
    isMember: isMemberRole(role),
    isAdmin: isAdminRole(role),
    isManager: isManagerRole(role),
    isOwner: isOwnerRole(role),
    /** May arrange the workspace (folders, environments, their menus): the staff allow-list. */
    isStaff: isStaffRole(role),
  };
}

export const useCache = useQueryClient;

/**
 * Removes cached queries when the enterprise changes, keeping the enterprise list, the
 * user and the language (a key whose first element is not text goes too).
 */
export function purgeForEnterpriseChange(client: QueryClient): void {
  client.removeQueries({
    predicate: (query) => {
      const first = query.queryKey[0];
      return (
        typeof first !== "string" ||
        !(first.startsWith("enterprises") || first.startsWith("user") || first.startsWith("lang"))
      );
    },
  });
}
