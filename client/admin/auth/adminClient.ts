import { settings } from "@/core/settings/settings";
import { parseServerDate } from "@/core/shared/dates";
import { LOCAL_KEYS, readText, removeKey } from "@/core/shared/storage";
import { isAdminTokenExpired } from "@/core/auth/session";

export class AdminRequestError extends Error {
  constructor(
    message: string,
    readonly status: number | null,
    readonly body: unknown,
  ) {
    super(message);
  }
}

let unauthorisedHandler: () => void = () => undefined;
let lastUnauthorised = 0;

export function setAdminUnauthorisedHandler(handler: () => void): void {
  unauthorisedHandler = handler;
}

export function clearAdminKeys(): void {
  removeKey("local", LOCAL_KEYS.adminToken);
  removeKey("local", LOCAL_KEYS.adminTokenExpiresAt);
}

export const adminTokenUsable = (now = Date.now()) =>
  readText("local", LOCAL_KEYS.adminToken) !== null &&
  !isAdminTokenExpired(readText("local", LOCAL_KEYS.adminTokenExpiresAt), now, parseServerDate);

/** The admin console's own HTTP client: its bearer token and nothing else (no scope, no socket id). */
export async function adminRequest<T = unknown>(method: string, path: string, body?: unknown): Promise<T> {
  const token = readText("local", LOCAL_KEYS.adminToken);
  const headers: Record<string, string> = { "Content-Type": "application/json", Accept: "application/json" };
  if (token) headers.Authorization = `Bearer ${token}`;
  let response: Response;
  try {
    response = await fetch(`${settings.apiUrl.replace(/\/+$/, "")}/${path.replace(/^\/+/, "")}`, {
      method,
      headers,
      ...(body === undefined ? {} : { body: JSON.stringify(body) }),
    });
  } catch {
    throw new AdminRequestError("Network Error", null, null);
  }
  const text = await response.text();
  let data: unknown = text;
  try {
    data = text ? (JSON.parse(text) as unknown) : null;
  } catch {
    // keep the text
  }
  if (response.ok) return data as T;
  if (response.status === 401) {
    clearAdminKeys();
    const now = Date.now();
    // several 401s at once end the session once
    if (now - lastUnauthorised >= 1000) {
      lastUnauthorised = now;
      unauthorisedHandler();
    }
  }
  throw new AdminRequestError(`Request failed with status code ${response.status}`, response.status, data);
}

/** The message of a refused admin sign-in. */
export function adminLoginMessage(status: number | null, body: unknown): string {
  const message = body && typeof body === "object" ? (body as { message?: unknown }).message : null;
  if (typeof message === "string" && message) return message;
  if (status === 401) return "Credenciais inválidas.";
  if (status === 403) return "Acesso restrito a administradores.";
  return "Não foi possível entrar no painel.";
}
