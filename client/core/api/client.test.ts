import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { ApiClient, clientEnvironment } from "./client";
import { ApiError, errorMessage, toServiceError } from "./errors";
import { planLimitStore } from "./planLimit";
import { setFailureReporter } from "./report";

const E1 = "3f2504e0-4f89-41d3-9a0c-0305e82c3301";
const E2 = "9b2c7d10-1111-4222-8333-444455556666";
const BASE = "http://api.test/api";

const main = new ApiClient({ baseUrl: BASE });
const payments = new ApiClient({
  baseUrl: "http://pay.test/api",
  skipScopeHeaders: true,
  withCredentials: false,
});

let route = "/";
let token: string | null = "tok";
let socket: string | null = null;
const original = { ...clientEnvironment };

beforeEach(() => {
  route = "/";
  token = "tok";
  socket = null;
  clientEnvironment.routePath = () => route;
  clientEnvironment.token = () => token;
  clientEnvironment.socketId = () => socket;
  sessionStorage.clear();
});
afterEach(() => {
  Object.assign(clientEnvironment, original);
  vi.unstubAllGlobals();
});

function headersOf(client: ApiClient, path: string, headers?: Record<string, string>) {
  const prepared = client.prepare(path, undefined, headers ? { headers } : {});
  return Object.fromEntries([...prepared.headers.entries()].filter(([name]) => name !== "content-type"));
}

describe("request preparation", () => {
  interface Case {
    name: string;
    route?: string;
    token?: string | null;
    socket?: string | null;
    stored?: { enterprise?: string; environment?: string };
    path: string;
    headers?: Record<string, string>;
    client?: ApiClient;
    expected: Record<string, string>;
  }
  const cases: Case[] = [
    {
      name: "route enterprise and environment",
      route: `/c/${E1}/e/env-9/k`,
      path: "/cards",
      expected: { authorization: "Bearer tok", "x-enterprise-id": E1, "x-environment-id": "env-9" },
    },
    {
      name: "route enterprise not a uuid falls back to the stored selection",
      route: "/c/not-a-uuid/notes",
      stored: { enterprise: E2 },
      path: "/notes",
      expected: { authorization: "Bearer tok", "x-enterprise-id": E2 },
    },
    {
      name: "environment part taken as is, percent-decoded",
      route: `/c/${E1}/e/a%20b/k`,
      path: "/x",
      expected: { authorization: "Bearer tok", "x-enterprise-id": E1, "x-environment-id": "a b" },
    },
    {
      name: "stored selections without a route",
      stored: { enterprise: E2, environment: "v-1" },
      path: "/x",
      expected: { authorization: "Bearer tok", "x-enterprise-id": E2, "x-environment-id": "v-1" },
    },
    {
      name: "no token: no authorization, no scope, but the socket id",
      token: null,
      socket: "1.2",
      route: `/c/${E1}`,
      path: "/x",
      expected: { "x-socket-id": "1.2" },
    },
    {
      name: "caller's authorization counts as authenticated",
      token: null,
      route: `/c/${E1}`,
      path: "/x",
      headers: { Authorization: "Bearer other" },
      expected: { authorization: "Bearer other", "x-enterprise-id": E1 },
    },
    {
      name: "empty scope headers stay empty",
      route: `/c/${E1}/e/v/k`,
      path: `enterprise/accept-invite-by-uuid/${E2}`,
      headers: { "X-Enterprise-Id": "", "X-Environment-Id": "" },
      expected: { authorization: "Bearer tok", "x-enterprise-id": "", "x-environment-id": "" },
    },
    {
      name: "caller's own enterprise header in other letter case is kept",
      route: `/c/${E1}`,
      path: "/enterprise/x/uuid",
      headers: { "x-enterprise-id": E2 },
      expected: { authorization: "Bearer tok", "x-enterprise-id": E2 },
    },
    {
      name: "payments: token and socket, never scope",
      route: `/c/${E1}/e/v/k`,
      socket: "9.9",
      path: "/plans",
      client: payments,
      expected: { authorization: "Bearer tok", "x-socket-id": "9.9" },
    },
    ...[
      "/auth",
      "/auth/authenticated",
      "/user",
      "/user-language",
      "/users/last-enterprise",
      "/users/last-enterprise?x=1",
      "/users/verify-currents",
      "/enterprise/enjoy-by-mail/abc",
      "/x/y/enterprise/enjoy-by-mail/abc",
      "/enterprise/accept-invite-by-uuid",
      "/enterprise/accept-invite-by-uuid/",
    ].map((path): Case => ({
      name: `scope exception ${path}`,
      route: `/c/${E1}/e/v/k`,
      path,
      expected: { authorization: "Bearer tok" },
    })),
    ...["/auth/me", "/users", "/user/5", "/enterprise/enjoy-by-mail/a/b"].map((path): Case => ({
      name: `not an exception ${path}`,
      route: `/c/${E1}`,
      path,
      expected: { authorization: "Bearer tok", "x-enterprise-id": E1 },
    })),
  ];
  it.each(cases)("$name", (c) => {
    if (c.route) route = c.route;
    if (c.token !== undefined) token = c.token;
    if (c.socket !== undefined) socket = c.socket;
    if (c.stored?.enterprise)
      sessionStorage.setItem("selectedEnterprise", JSON.stringify({ uuid: c.stored.enterprise }));
    if (c.stored?.environment)
      sessionStorage.setItem("selectedEnvironment", JSON.stringify({ uuid: c.stored.environment }));
    expect(headersOf(c.client ?? main, c.path, c.headers)).toEqual(c.expected);
  });

  it("resolves both path forms under the base and sets credentials per instance", () => {
    expect(main.prepare("/auth", {}, {}).url).toBe(`${BASE}/auth`);
    expect(
      main.prepare("enterprise/preferences", {}, { params: { page: 2, q: "a b", none: undefined } }).url,
    ).toBe(`${BASE}/enterprise/preferences?page=2&q=a+b`);
    expect(main.prepare("/x", undefined, {}).credentials).toBe("include");
    expect(payments.prepare("/x", undefined, {}).credentials).toBe("same-origin");
    expect(main.prepare("/x", { a: 1 }, {}).headers.get("content-type")).toBe("application/json");
  });

  it("ignores an unreadable stored selection", () => {
    sessionStorage.setItem("selectedEnterprise", "{oops");
    expect(headersOf(main, "/x")).toEqual({ authorization: "Bearer tok" });
  });
});

describe("response handling", () => {
  const reports: unknown[] = [];
  beforeEach(() => {
    reports.length = 0;
    setFailureReporter((_, report) => reports.push(report));
    planLimitStore.close();
  });

  function answer(status: number, body: unknown) {
    vi.stubGlobal(
      "fetch",
      vi.fn(() =>
        Promise.resolve(new Response(typeof body === "string" ? body : JSON.stringify(body), { status })),
      ),
    );
  }

  it("opens the plan-limit dialog from an inner data object, and still rejects", async () => {
    answer(403, { data: { code: "PLAN_LIMIT_REACHED", errors: [{ key: "members", usage: 5, limit: 5 }] } });
    await expect(main.post("/members")).rejects.toBeInstanceOf(ApiError);
    expect(planLimitStore.getSnapshot()).toEqual({
      message: "Limite do plano atingido.",
      errors: [{ key: "members", usage: 5, limit: 5 }],
      code: "PLAN_LIMIT_REACHED",
      plan: undefined,
    });
  });

  it.each([
    [403, { code: "FORBIDDEN" }],
    [400, { code: "PLAN_LIMIT_REACHED" }],
  ])("a %s answer %j opens no dialog", async (status, body) => {
    answer(status, body);
    await expect(main.get("/x")).rejects.toThrow();
    expect(planLimitStore.getSnapshot()).toBeNull();
  });

  it.each([
    ["/c/x", "/members", 1],
    ["/onboarding/plan", "/members", 0],
    ["/c/x", "/onboarding/complete", 0],
    ["/c/x", "onboarding/complete", 0],
  ])("requires_plan on route %s path %s navigates %i times", async (at, path, times) => {
    route = at;
    const replace = vi.fn();
    clientEnvironment.replaceLocation = replace;
    answer(402, { data: { requires_plan: true } });
    await expect(main.post(path)).rejects.toThrow();
    expect(replace).toHaveBeenCalledTimes(times);
    if (times) expect(replace).toHaveBeenCalledWith("/onboarding/plan");
  });

  it.each([
    ["/cards", "tok", 1],
    ["/auth/me", "tok", 0],
    ["/cards", null, 0],
  ])("401 on %s with token %s logs out %i times", async (path, stored, times) => {
    token = stored;
    const logout = vi.fn();
    const expired = vi.fn();
    clientEnvironment.sessionExpired = expired;
    const client = new ApiClient({ baseUrl: BASE });
    client.setLogoutHandler(logout);
    answer(401, { message: "Unauthenticated." });
    await expect(client.get(path)).rejects.toThrow();
    expect(logout).toHaveBeenCalledTimes(times);
    expect(expired).toHaveBeenCalledTimes(times);
  });

  it("reports once with tags and fingerprint, without secrets, and marks the error", async () => {
    answer(500, { message: "boom", token: "secret-token" });
    const error = await main.post("/x").catch((e: unknown) => e);
    expect((error as ApiError).reported).toBe(true);
    expect(reports).toEqual([
      {
        tags: { source: "http-interceptor", method: "POST", url: `${BASE}/x`, status: "500" },
        context: { status: 500, statusText: "", data: { message: "boom", token: "[redacted]" } },
        fingerprint: ["http-failure", "POST", `${BASE}/x`, "500"],
      },
    ]);
  });

  it("turns a network failure into 'Network Error' with a network-error fingerprint", async () => {
    vi.stubGlobal(
      "fetch",
      vi.fn(async () => Promise.reject(new TypeError("Failed to fetch"))),
    );
    const error = (await main.get("/x").catch((e: unknown) => e)) as ApiError;
    expect(error.message).toBe("Network Error");
    expect(toServiceError(error)).toEqual({ status: 500, message: "Network Error" });
    expect(reports).toMatchObject([{ fingerprint: ["http-failure", "GET", `${BASE}/x`, "network-error"] }]);
  });

  it("keeps an HTML answer as text and never crashes on it", async () => {
    answer(502, "<html>bad gateway</html>");
    const error = (await main.get("/x").catch((e: unknown) => e)) as ApiError;
    expect(error.response?.data).toBe("<html>bad gateway</html>");
    expect(errorMessage(error, "fallback")).toBe("fallback");
    expect(toServiceError(error).message).toBe("Request failed with status code 502");
  });
});

describe("ServiceError and messages", () => {
  const failed = (status: number, data: unknown) =>
    new ApiError("Request failed", "GET", "u", { status, statusText: "", data });
  it.each([
    [
      failed(422, { message: "Nome obrigatório", errors: { name: ["x"] } }),
      { status: 422, message: "Nome obrigatório", errors: { name: ["x"] } },
    ],
    [failed(400, { error: "bad" }), { status: 400, message: "Request failed", errors: "bad", error: "bad" }],
    [{ weird: true }, { status: 500, message: "Erro desconhecido" }],
  ])("%#", (error, expected) => expect(toServiceError(error)).toEqual(expected));
  it("shows the first text of the first field when there is no message", () => {
    expect(errorMessage(failed(422, { errors: { email: ["E-mail inválido"] } }), "f")).toBe(
      "E-mail inválido",
    );
    expect(errorMessage({ status: 400, message: "plain" }, "f")).toBe("plain");
    expect(errorMessage(new Error("js"), "f")).toBe("f");
  });
});
