import { execFileSync } from "node:child_process";
import { join } from "node:path";
import { expect, type APIRequestContext } from "@playwright/test";
import { outboxCode, uniqueEmail } from "./helpers";

/** One JSON call to the stand-in, failing the test on anything but 2xx. */
export async function call<T>(
  request: APIRequestContext,
  method: "post" | "get" | "put",
  path: string,
  token: string | null,
  data?: unknown,
): Promise<T> {
  const answer = await request[method](path, {
    headers: token ? { Authorization: `Bearer ${token}` } : {},
    ...(data === undefined ? {} : { data }),
  });
  expect(answer.ok(), `${method.toUpperCase()} ${path}: ${answer.status()} ${await answer.text()}`).toBe(
    true,
  );
  return (await answer.json()) as T;
}

export interface Owner {
  email: string;
  password: string;
  token: string;
  userId: number;
  enterprise: { id: number; uuid: string };
  environment: { id: number; uuid: string };
}

/** A verified user owning a new enterprise with one public environment, all through the API. */
export async function freshOwner(request: APIRequestContext, tag: string, password: string): Promise<Owner> {
  const email = uniqueEmail(tag);
  await call(request, "post", "/api/user", null, {
    name: `Dona ${tag}`,
    email,
    phone: "+5511912345678",
    password,
  });
  const session = await call<{ token: string; user: { id: number } }>(request, "post", "/api/auth", null, {
    email,
    password,
  });
  await call(request, "post", "/api/email/verify-code", session.token, {
    code: outboxCode(email, "verify_email"),
  });
  const { enterprise } = await call<{ enterprise: { id: number; uuid: string } }>(
    request,
    "post",
    "/api/enterprise",
    session.token,
    { name: `Empresa ${tag}`, description: "e2e" },
  );
  const { environment } = await call<{ environment: { id: number; uuid: string } }>(
    request,
    "post",
    "/api/environment",
    session.token,
    {
      name: `Quadro ${tag}`,
      user_id: session.user.id,
      enterprise_id: enterprise.id,
      permission: "public",
      photo: "",
      folder_id: null,
      lead: true,
      color: "#3b82f6",
    },
  );
  return { email, password, token: session.token, userId: session.user.id, enterprise, environment };
}

/**
 * Runs one statement on the stand-in's database, for states the API refuses to make (a
 * name longer than its limit, an expired code). Values are quoted as SQL text.
 */
export function sql(statement: string, ...values: (string | number)[]): string {
  const dataDir = process.env.KVOR_E2E_DATA_DIR;
  if (!dataDir) throw new Error("KVOR_E2E_DATA_DIR is not set");
  let index = 0;
  const filled = statement.replace(/\?/g, () => {
    const value = values[index++];
    if (typeof value === "number") return String(value);
    return `'${value.replace(/'/g, "''")}'`;
  });
  return execFileSync("sqlite3", ["-cmd", ".timeout 5000", join(dataDir, "kvor.db"), filled])
    .toString()
    .trim();
}
