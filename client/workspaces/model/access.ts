/** Access levels of an environment and the checks the workspace screens make with them. */

export const ACCESS_LEVELS = ["view", "comment", "edit", "complete_access", "owner"] as const;
export type AccessLevel = (typeof ACCESS_LEVELS)[number];

export const AccessLevels = {
  OWNER: "owner",
  EDIT: "complete_access",
  EDIT_CONTENT: "edit",
  COMMENT: "comment",
  VIEW: "view",
} as const satisfies Record<string, AccessLevel>;

/** Translation keys of each level's title and description. */
export const ACCESS_LEVEL_TEXT: Record<AccessLevel, { title: string; description: string }> = {
  owner: { title: "access_level_owner", description: "access_level_owner_description" },
  complete_access: {
    title: "access_level_complete_access",
    description: "access_level_complete_access_description",
  },
  edit: { title: "access_level_edit", description: "access_level_edit_description" },
  comment: { title: "access_level_comment", description: "access_level_comment_description" },
  view: { title: "access_level_view", description: "access_level_view_description" },
};

export const accessRank = (level: AccessLevel): number => ACCESS_LEVELS.indexOf(level);

const warned = new Set<string>();

/** Forgets which unknown roles were already logged (tests). */
export function resetRoleWarnings(): void {
  warned.clear();
}

/**
 * The level of a role text, trimmed and lower-cased. An unknown role counts as "view" and is
 * logged once per distinct value; a missing role is null (every check then fails).
 */
export function normaliseRole(role: unknown): AccessLevel | null {
  if (typeof role !== "string") return null;
  const text = role.trim().toLowerCase();
  if ((ACCESS_LEVELS as readonly string[]).includes(text)) return text as AccessLevel;
  if (!warned.has(role)) {
    warned.add(role);
    console.warn(
      `[useEnvironmentPermission] non-canonical role_environment "${role}" — treating as VIEW. Expected one of: owner, complete_access, edit, comment, view.`,
    );
  }
  return "view";
}

export interface PermissionChecks {
  level: AccessLevel | null;
  hasMinPermission: (level: AccessLevel) => boolean;
  hasPermission: (level: AccessLevel) => boolean;
  canManageEnvironment: boolean;
}

/** The checks for an environment record (its `user_permission.role_environment`). */
export function permissionChecks(environment: unknown): PermissionChecks {
  const permission =
    environment && typeof environment === "object"
      ? (environment as { user_permission?: unknown }).user_permission
      : undefined;
  const level =
    permission && typeof permission === "object"
      ? normaliseRole((permission as { role_environment?: unknown }).role_environment)
      : null;
  const hasMinPermission = (wanted: AccessLevel) => level !== null && accessRank(level) >= accessRank(wanted);
  return {
    level,
    hasMinPermission,
    hasPermission: (wanted) => level === wanted,
    canManageEnvironment: hasMinPermission("owner"),
  };
}

/**
 * Whether a gate opens: any of the exact levels, else the minimum, else (neither given)
 * at least "complete_access".
 */
export function gateOpens(
  checks: PermissionChecks,
  rule: { anyOf?: AccessLevel[]; min?: AccessLevel },
): boolean {
  if (rule.anyOf && rule.anyOf.length > 0) return rule.anyOf.some((level) => checks.hasPermission(level));
  if (rule.min) return checks.hasMinPermission(rule.min);
  return checks.hasMinPermission("complete_access");
}
