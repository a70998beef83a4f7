/**
 * Role tests of an enterprise role name (compared in lower case). Staff is an
 * allow-list: an unknown or misspelt role is never staff.
 */
const MEMBER = new Set(["member", "membro", "member_alt"]);
const ADMIN = new Set(["admin", "owner", "proprietário", "proprietario"]);
const OWNER = new Set(["owner", "proprietário", "proprietario"]);
const MANAGER = new Set(["manager", "gerente"]);

export type RoleValue = string | { role_name?: unknown; name?: unknown } | null | undefined;

/** The role name, lower-cased and trimmed, from a text or `{role_name}` / `{name}`. */
export function roleName(role: RoleValue): string | null {
  let value: unknown = role;
  if (role && typeof role === "object") value = role.role_name ?? role.name;
  if (typeof value !== "string") return null;
  const name = value.trim().toLowerCase();
  return name === "" ? null : name;
}

export const isMemberRole = (role: RoleValue) => MEMBER.has(roleName(role) ?? "");
/** Admin test: owners pass it too. */
export const isAdminRole = (role: RoleValue) => ADMIN.has(roleName(role) ?? "");
export const isManagerRole = (role: RoleValue) => MANAGER.has(roleName(role) ?? "");
/**
 * Owner test. The server sends "owner" (or the Portuguese name) for the enterprise's
 * owner; an admin is not the owner.
 */
export const isOwnerRole = (role: RoleValue) => OWNER.has(roleName(role) ?? "");
/** Staff: admin, owner or manager. */
export const isStaffRole = (role: RoleValue) => isAdminRole(role) || isManagerRole(role);
