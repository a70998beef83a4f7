import { isUuidV1to5 } from "../shared/uuid";

export type Rec = Record<string, unknown>;
const isRec = (value: unknown): value is Rec =>
  value !== null && typeof value === "object" && !Array.isArray(value);

export interface Enterprise {
  id: number;
  uuid: string;
  name: string;
  [field: string]: unknown;
}

/** An enterprise record worth keeping: numeric id, non-empty uuid, text name. */
export function asEnterprise(value: unknown): Enterprise | null {
  if (!isRec(value)) return null;
  const id = Number(value.id);
  if (!Number.isFinite(id) || typeof value.uuid !== "string" || value.uuid.trim() === "") return null;
  return { ...value, id, uuid: value.uuid, name: typeof value.name === "string" ? value.name : "" };
}

/** The `enterprise` of an answer, or null. */
export const enterpriseOfAnswer = (answer: unknown) =>
  isRec(answer) ? asEnterprise(answer.enterprise) : null;

export interface LastEnterpriseReference {
  uuid: string | null;
  id: number | null;
  inviteAccepted: boolean;
  invitedEnterprise: Rec | null;
}

const get = (value: unknown, path: string[]): unknown =>
  path.reduce<unknown>((at, key) => (isRec(at) ? at[key] : undefined), value);

/**
 * Reads the last-enterprise answer: the first valid v1–5 uuid among seven fields
 * (trimmed), else a numeric id above 0 from `user.current_enterprise` / `current_enterprise`.
 */
export function parseLastEnterprise(answer: unknown): LastEnterpriseReference {
  const candidates: unknown[] = [
    get(answer, ["last_enterprise_uuid"]),
    get(answer, ["current_enterprise_uuid"]),
    get(answer, ["enterprise", "uuid"]),
    get(answer, ["user", "last_enterprise_uuid"]),
    get(answer, ["user", "current_enterprise_uuid"]),
    get(answer, ["user", "current_enterprise"]),
    get(answer, ["current_enterprise"]),
  ];
  let uuid: string | null = null;
  for (const candidate of candidates) {
    if (typeof candidate === "string" && isUuidV1to5(candidate.trim())) {
      uuid = candidate.trim();
      break;
    }
  }
  let id: number | null = null;
  if (uuid === null) {
    for (const candidate of [
      get(answer, ["user", "current_enterprise"]),
      get(answer, ["current_enterprise"]),
    ]) {
      const n = typeof candidate === "string" && candidate.trim() !== "" ? Number(candidate) : candidate;
      if (typeof n === "number" && Number.isFinite(n) && n > 0) {
        id = n;
        break;
      }
    }
  }
  const invited = get(answer, ["invited_enterprise"]);
  return {
    uuid,
    id,
    inviteAccepted: get(answer, ["invite_accepted"]) === true,
    invitedEnterprise: isRec(invited) ? invited : null,
  };
}

/**
 * Fallback candidates when the route's enterprise failed: [stored, server last], reversed
 * for a 403; the route uuid, empty values and repeats are skipped.
 */
export function fallbackCandidates(
  stored: string | null,
  serverLast: string | null,
  routeUuid: string,
  status: number | null,
): string[] {
  const ordered = status === 403 ? [serverLast, stored] : [stored, serverLast];
  const result: string[] = [];
  for (const candidate of ordered) {
    const value = candidate?.trim() ?? "";
    if (value === "" || value === routeUuid || result.includes(value)) continue;
    result.push(value);
  }
  return result;
}

export const isUnavailableStatus = (status: number | null) =>
  status === 403 || status === 404 || status === 422;

/** The redirect target after access to `oldUuid` was removed: the path with `/c/<old>` replaced. */
export function replaceEnterpriseInPath(path: string, newUuid: string): string {
  const replaced = path.replace(/^\/c\/[^/]+/, `/c/${encodeURIComponent(newUuid)}`);
  return replaced === path && !path.startsWith("/c/") ? `/c/${encodeURIComponent(newUuid)}` : replaced;
}

export type PanelSize = "sidebar" | "modal" | "full";

export interface Environment {
  id: number;
  uuid: string;
  name: string;
  card_painel_size: PanelSize;
  annex_grid_size: "P" | "M" | "G" | null;
  breadcrumb?: unknown[];
  fields?: { native_fields?: FieldSetting[]; custom_fields?: FieldSetting[] };
  [field: string]: unknown;
}

export interface FieldSetting {
  key: string;
  label?: string;
  view_option?: string;
  [field: string]: unknown;
}

/** Normalises an environment record, or null when it has no finite id, uuid or text name. */
export function normaliseEnvironment(value: unknown, breadcrumb?: unknown): Environment | null {
  if (!isRec(value)) return null;
  const id = Number(value.id);
  if (value.id === null || value.id === "" || !Number.isFinite(id)) return null;
  if (typeof value.uuid !== "string" || value.uuid.trim() === "") return null;
  if (typeof value.name !== "string") return null;
  const sources = [value, value.user_preferences, value.user_permission];
  const pick = (field: string) => {
    for (const source of sources) {
      if (isRec(source) && source[field] !== undefined && source[field] !== null) return source[field];
    }
    return undefined;
  };
  const panel = pick("card_painel_size");
  const grid = pick("annex_grid_size");
  const environment: Environment = {
    ...value,
    id,
    uuid: value.uuid.trim(),
    name: value.name,
    card_painel_size: panel === "sidebar" || panel === "modal" || panel === "full" ? panel : "sidebar",
    annex_grid_size: grid === "P" || grid === "M" || grid === "G" ? grid : null,
  };
  if (Array.isArray(breadcrumb)) environment.breadcrumb = breadcrumb as unknown[];
  return environment;
}

/** The environment record and breadcrumb of a `GET /environment/<uuid>/uuid` answer. */
export function unwrapEnvironmentAnswer(answer: unknown): { record: unknown; breadcrumb: unknown } {
  let record: unknown = undefined;
  if (Array.isArray(answer)) record = answer[0];
  else if (isRec(answer)) {
    const inner = answer.environment;
    if (Array.isArray(inner)) record = inner[0];
    else if (isRec(inner)) {
      if (Array.isArray(inner[0])) record = inner[0];
      else if (isRec(inner[0])) record = inner[0];
      else if (isRec(inner.environment)) record = inner.environment;
      else if ("id" in inner) record = inner;
    } else if (isRec(answer[0])) record = answer[0];
    else record = answer;
  }
  const breadcrumb =
    (isRec(answer) ? answer.breadcrumb : undefined) ??
    (isRec(answer) && isRec(answer.environment) ? answer.environment.breadcrumb : undefined) ??
    (isRec(record) ? record.breadcrumb : undefined);
  return { record, breadcrumb };
}

export type EnvironmentFailure = "invalid" | "forbidden" | "unknown";

export function classifyEnvironmentFailure(status: number | null): EnvironmentFailure {
  if (status === 400 || status === 404 || status === 422) return "invalid";
  if (status === 403) return "forbidden";
  return "unknown";
}

/** Sets a field's view option wherever the key is; an unknown key is appended to `native_fields`. */
export function withFieldOption(
  fields: Environment["fields"],
  key: string,
  option: string,
): NonNullable<Environment["fields"]> {
  const native = [...(fields?.native_fields ?? [])];
  const custom = [...(fields?.custom_fields ?? [])];
  const update = (list: FieldSetting[]) => {
    const index = list.findIndex((field) => field.key === key);
    if (index < 0) return false;
    list[index] = { ...list[index], key, view_option: option };
    return true;
  };
  if (!update(native) && !update(custom)) native.push({ key, label: key, view_option: option });
  return { ...(fields ?? {}), native_fields: native, custom_fields: custom };
}

export function fieldOption(fields: Environment["fields"], key: string): string | undefined {
  return [...(fields?.native_fields ?? []), ...(fields?.custom_fields ?? [])].find(
    (field) => field.key === key,
  )?.view_option;
}
