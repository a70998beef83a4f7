import {
  LOCAL_KEYS,
  SESSION_KEYS,
  clearArea,
  readJson,
  readText,
  removeKey,
  removeKeysWithPrefix,
  storageKeyFor,
  writeJson,
  writeText,
} from "../shared/storage";

export interface User {
  id: number;
  name?: string;
  email?: string;
  phone?: string | null;
  email_verified_at?: string | null;
  status?: string | null;
  away_type?: string | null;
  dnd?: boolean;
  [field: string]: unknown;
}

export interface Preferences {
  desktop_theme?: string;
  language?: string;
}

export interface SessionRecord {
  token: string;
  user: User;
  role?: unknown;
  permissions?: unknown[];
  preferences?: Preferences;
  invite_accepted?: boolean;
  invited_enterprise?: { uuid?: string; id?: number; name?: string } | null;
}

const isRecord = (value: unknown): value is Record<string, unknown> =>
  value !== null && typeof value === "object" && !Array.isArray(value);

/** A user record worth keeping: an object with an id. */
export function asUser(value: unknown): User | null {
  if (!isRecord(value)) return null;
  const id = typeof value.id === "string" && value.id.trim() !== "" ? Number(value.id) : value.id;
  if (typeof id !== "number" || !Number.isFinite(id)) return null;
  return { ...value, id };
}

/** A session answer worth installing: a non-empty token and a user; anything else is refused. */
export function asSessionRecord(value: unknown): SessionRecord | null {
  if (!isRecord(value)) return null;
  const user = asUser(value.user);
  if (typeof value.token !== "string" || value.token === "" || !user) return null;
  return {
    ...(value as Partial<SessionRecord>),
    token: value.token,
    user,
    permissions: Array.isArray(value.permissions) ? (value.permissions as unknown[]) : [],
  };
}

export interface StoredSession {
  token: string | null;
  user: User | null;
  role: unknown;
  permissions: unknown[];
}

export function readStoredSession(): StoredSession {
  const permissions = readJson("local", LOCAL_KEYS.permissions);
  return {
    token: readText("local", LOCAL_KEYS.token),
    user: asUser(readJson("local", LOCAL_KEYS.user)),
    role: readJson("session", SESSION_KEYS.role),
    permissions: Array.isArray(permissions) ? (permissions as unknown[]) : [],
  };
}

/** Writes `theme` and `uiLanguage` from the server's preferences ("pt_BR" → "pt-BR"). */
export function storePreferences(preferences: unknown): void {
  if (!isRecord(preferences)) return;
  if (typeof preferences.desktop_theme === "string" && preferences.desktop_theme !== "") {
    writeText("local", LOCAL_KEYS.theme, preferences.desktop_theme);
  }
  if (typeof preferences.language === "string" && preferences.language !== "") {
    writeText("local", LOCAL_KEYS.uiLanguage, preferences.language.replace(/_/g, "-"));
  }
}

/** The storage side of installing a session. */
export function storeSession(record: SessionRecord): void {
  removeKeysWithPrefix("session", storageKeyFor.envFilterPausedPrefix);
  removeKey("local", LOCAL_KEYS.messageLogout);
  writeJson("local", LOCAL_KEYS.user, record.user);
  writeText("local", LOCAL_KEYS.token, record.token);
  writeJson("local", LOCAL_KEYS.permissions, record.permissions ?? []);
  writeJson("session", SESSION_KEYS.role, record.role ?? null);
  storePreferences(record.preferences);
}

export function storeUser(user: User): void {
  writeJson("local", LOCAL_KEYS.user, user);
}

/** Everything the session leaves in the window's storage goes. */
export function wipeSessionStorage(): void {
  clearArea("local");
  clearArea("session");
}

/**
 * The user from `GET /auth/me`: presence fields copied over the user's own (falling back
 * to the user's, then null for `away_type` and false for `dnd`), without the nested
 * `preferences` and `presence`.
 */
export function userFromMe(answer: unknown): User | null {
  const source = isRecord(answer) && isRecord(answer.user) && !("id" in answer) ? answer.user : answer;
  const user = asUser(source);
  if (!user) return null;
  const presence = isRecord(user.presence) ? user.presence : {};
  const rest: User = { ...user };
  delete rest.presence;
  delete rest.preferences;
  return {
    ...rest,
    status: (presence.status ?? user.status ?? null) as string | null,
    away_type: (presence.away_type ?? user.away_type ?? null) as string | null,
    dnd: (presence.dnd ?? user.dnd ?? false) as boolean,
  };
}

/** Merges a fresh user into the stored one, keeping the stored presence `status` when present. */
export function mergeKeepingStatus(stored: User | null, fresh: User): User {
  const merged: User = { ...(stored ?? {}), ...fresh };
  if (stored?.status !== undefined && stored.status !== null) merged.status = stored.status;
  return merged;
}

export type DeadlineText =
  { kind: "days"; count: number } | { kind: "day"; count: number } | { kind: "text"; text: string };

/** The recovery deadline from the server's message: its first number's integer part. */
export function recoveryDeadline(message: unknown): DeadlineText {
  const text = typeof message === "string" ? message : "";
  const match = /\d+(\.\d+)?/.exec(text);
  if (!match) return { kind: "text", text };
  const count = Number.parseInt(match[0], 10);
  return count > 1 ? { kind: "days", count } : { kind: "day", count };
}

export const VERIFY_COOLDOWN_MS = 30_000;

/** Whole seconds left before a new code may be requested, or null when none. */
export function cooldownSecondsLeft(stored: unknown, now: number): number | null {
  const until = typeof stored === "string" ? Number(stored) : stored;
  if (typeof until !== "number" || !Number.isFinite(until)) return null;
  const left = Math.ceil((until - now) / 1000);
  return left > 0 ? left : null;
}

/** The `lang` sent to the server. */
export const serverLanguage = (language: string | undefined) => (language?.startsWith("en") ? "en" : "pt-BR");

export const isAdminTokenExpired = (
  expiresAt: string | null,
  now: number,
  parse: (text: string) => Date | null,
) => {
  if (!expiresAt) return true;
  const date = parse(expiresAt);
  return !date || date.getTime() <= now;
};
