import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { clientEnvironment } from "@/core/api/client";
import { ApiError } from "@/core/api/errors";
import { setFailureReporter } from "@/core/api/report";
import { isLastEnvironmentRefusal, registrationApi } from "./api";
import {
  CreationError,
  NOTHING_CREATED,
  environmentBody,
  runCreation,
  type CreationState,
  type EnvironmentDraft,
} from "./creation";
import { sheetColumns, sheetDraft } from "./dialogState";

const ENV_UUID = "3f2504e0-4f89-41d3-9a0c-0305e82c3301";
const who = { userId: 7, enterpriseId: 3 };

const draft = (patch: Partial<EnvironmentDraft> = {}): EnvironmentDraft => ({
  name: "  Vendas ",
  permission: "public",
  color: "#3b82f6",
  emoji: null,
  folderId: null,
  columns: ["Pendentes", "Em progresso", "Concluída"].map((name, i) => ({
    key: `k${i}`,
    name,
    color: "#000",
    emoji: null,
  })),
  ...patch,
});

interface Sent {
  method: string;
  path: string;
  body: Record<string, unknown>;
}

/**
 * A fake server behind `fetch`: answers after a delay that is longest for the first column
 * (so racing requests would finish out of order), and fails the request `failOn` picks.
 */
function fakeServer(failOn: (request: Sent, seen: Sent[]) => boolean = () => false) {
  const sent: Sent[] = [];
  let inFlight = 0;
  let maxInFlight = 0;
  let nextPipeline = 100;
  vi.stubGlobal("fetch", async (url: string, init: RequestInit) => {
    const request: Sent = {
      method: init.method ?? "GET",
      path: new URL(url).pathname.replace(/^\/api/, ""),
      body: init.body ? (JSON.parse(init.body as string) as Record<string, unknown>) : {},
    };
    inFlight += 1;
    maxInFlight = Math.max(maxInFlight, inFlight);
    const delay =
      request.path === "/pipeline" && sent.filter((s) => s.path === "/pipeline").length === 0 ? 30 : 1;
    sent.push(request);
    await new Promise((resolve) => setTimeout(resolve, delay));
    inFlight -= 1;
    if (failOn(request, sent))
      return new Response(JSON.stringify({ message: "Falha no servidor" }), { status: 500 });
    let answer: unknown = {};
    if (request.path === "/environment") answer = { environment: { id: 42, uuid: ENV_UUID } };
    if (request.path === "/pipeline") answer = { pipeline: { id: nextPipeline++, name: request.body.name } };
    return new Response(JSON.stringify(answer), { status: 200 });
  });
  return { sent, maxInFlight: () => maxInFlight };
}

const pipelineNames = (sent: Sent[]) => sent.filter((s) => s.path === "/pipeline").map((s) => s.body.name);

beforeEach(() => {
  clientEnvironment.token = () => "tok";
  clientEnvironment.routePath = () => "/";
  setFailureReporter(() => undefined);
});
afterEach(() => vi.unstubAllGlobals());

describe("environment creation", () => {
  it("creates the environment, then each column one at a time in listed order, then the view", async () => {
    const server = fakeServer();
    const state = await runCreation(draft(), who, registrationApi);
    expect(state).toEqual({ environment: { id: 42, uuid: ENV_UUID }, columnsDone: 3, viewDone: true });
    expect(server.sent.map((s) => s.path)).toEqual([
      "/environment",
      "/pipeline",
      "/pipeline",
      "/pipeline",
      "/view-pipeline-user",
    ]);
    expect(server.maxInFlight()).toBe(1);
    expect(pipelineNames(server.sent)).toEqual(["Pendentes", "Em progresso", "Concluída"]);
    expect(server.sent[1]?.body).toEqual({
      name: "Pendentes",
      enterprise_id: 3,
      environment_id: 42,
      color: "#000",
      hide: 0,
      photo: "",
    });
    expect(server.sent[4]?.body).toEqual({ all_view_id: "1", user_id: 7, environment_id: 42 });
  });

  it("after a failed second column, a retry creates only the missing columns and never a second environment", async () => {
    let failures = 0;
    const server = fakeServer((request, sent) => {
      const isSecond = request.path === "/pipeline" && request.body.name === "Em progresso";
      if (isSecond && failures === 0 && sent.length > 0) {
        failures += 1;
        return true;
      }
      return false;
    });
    const steps: string[] = [];
    const error = await runCreation(draft(), who, registrationApi, NOTHING_CREATED, (step) =>
      steps.push(step.kind === "column" ? `column ${step.index + 1}/${step.total}` : step.kind),
    ).catch((caught: unknown) => caught);
    expect(error).toBeInstanceOf(CreationError);
    const failed = error as CreationError;
    expect(failed.step).toMatchObject({ kind: "column", index: 1, name: "Em progresso" });
    expect(failed.state).toEqual({
      environment: { id: 42, uuid: ENV_UUID },
      columnsDone: 1,
      viewDone: false,
    });
    expect(failed.cause).toBeInstanceOf(ApiError);
    expect(steps).toEqual(["environment", "column 1/3", "column 2/3"]);

    server.sent.length = 0;
    const done = await runCreation(draft(), who, registrationApi, failed.state);
    expect(done).toEqual({ environment: { id: 42, uuid: ENV_UUID }, columnsDone: 3, viewDone: true });
    expect(server.sent.map((s) => s.path)).toEqual(["/pipeline", "/pipeline", "/view-pipeline-user"]);
    expect(pipelineNames(server.sent)).toEqual(["Em progresso", "Concluída"]);
    expect(server.sent.every((s) => s.body.environment_id === 42)).toBe(true);
  });

  it.each<[string, (request: Sent) => boolean, CreationState, string[]]>([
    [
      "the environment",
      (r) => r.path === "/environment",
      NOTHING_CREATED,
      ["/environment", "/pipeline", "/pipeline", "/pipeline", "/view-pipeline-user"],
    ],
    [
      "the first column",
      (r) => r.path === "/pipeline",
      { environment: { id: 42, uuid: ENV_UUID }, columnsDone: 0, viewDone: false },
      ["/pipeline", "/pipeline", "/pipeline", "/view-pipeline-user"],
    ],
    [
      "the view",
      (r) => r.path === "/view-pipeline-user",
      { environment: { id: 42, uuid: ENV_UUID }, columnsDone: 3, viewDone: false },
      ["/view-pipeline-user"],
    ],
  ])(
    "a failure at %s keeps what was done; the retry sends only the rest",
    async (_, failing, reached, retried) => {
      let failed = false;
      const server = fakeServer((request) => {
        if (!failed && failing(request)) {
          failed = true;
          return true;
        }
        return false;
      });
      const error = (await runCreation(draft(), who, registrationApi).catch(
        (caught: unknown) => caught,
      )) as CreationError;
      expect(error.state).toEqual(reached);
      server.sent.length = 0;
      await runCreation(draft(), who, registrationApi, error.state);
      expect(server.sent.map((s) => s.path)).toEqual(retried);
    },
  );

  it("an environment without columns is created, then the view", async () => {
    const server = fakeServer();
    await runCreation(draft({ columns: [] }), who, registrationApi);
    expect(server.sent.map((s) => s.path)).toEqual(["/environment", "/view-pipeline-user"]);
  });

  it("an answer without the environment's id and uuid is a failure at the first step", async () => {
    vi.stubGlobal("fetch", () =>
      Promise.resolve(new Response(JSON.stringify({ ok: true }), { status: 200 })),
    );
    const error = (await runCreation(draft(), who, registrationApi).catch(
      (caught: unknown) => caught,
    )) as CreationError;
    expect(error.step).toEqual({ kind: "environment" });
    expect(error.state).toEqual(NOTHING_CREATED);
  });
});

describe("quick creation sheet", () => {
  it("creates a public root environment with Pendente, Em andamento and Entregue in order, and no view; a retry after a failed column never repeats the environment", async () => {
    let failed = false;
    const server = fakeServer((request) => {
      if (request.path === "/pipeline" && request.body.name === "Entregue" && !failed) {
        failed = true;
        return true;
      }
      return false;
    });
    const sheet = sheetDraft("  Entregas ", sheetColumns());
    const error = await runCreation(sheet, who, registrationApi).catch((e: unknown) => e);
    expect(error).toBeInstanceOf(CreationError);
    const reached = (error as CreationError).state;
    expect(reached).toEqual({ environment: { id: 42, uuid: ENV_UUID }, columnsDone: 2, viewDone: false });
    const done = await runCreation(sheet, who, registrationApi, reached);
    expect(done.columnsDone).toBe(3);
    expect(server.sent.map((s) => s.path)).toEqual([
      "/environment",
      "/pipeline",
      "/pipeline",
      "/pipeline",
      "/pipeline",
    ]);
    expect(server.sent[0]?.body).toEqual({
      name: "Entregas",
      user_id: 7,
      enterprise_id: 3,
      permission: "public",
      photo: "",
      folder_id: null,
      lead: true,
      color: "",
    });
    expect(server.sent.filter((s) => s.path === "/pipeline").map((s) => [s.body.name, s.body.color])).toEqual(
      [
        ["Pendente", "#3b82f6"],
        ["Em andamento", "#22c55e"],
        ["Entregue", "#ef4444"],
        ["Entregue", "#ef4444"],
      ],
    );
  });
});

describe("environment body", () => {
  it.each<[string, Partial<EnvironmentDraft>, Record<string, unknown>]>([
    ["a colour", {}, { photo: "", color: "#3b82f6", folder_id: null }],
    [
      "an emoji in a folder",
      { emoji: "🚀", color: "#6366f1", folderId: 9 },
      { photo: "🚀", color: "#6366f1", folder_id: 9 },
    ],
    ["a replacement", { oldEnvironmentId: 5 }, { old_environment_id: 5 }],
    ["a private one", { permission: "private" }, { permission: "private" }],
  ])("for %s", (_, patch, expected) => {
    const body = environmentBody(draft(patch), 7, 3);
    expect(body).toMatchObject({ name: "Vendas", user_id: 7, enterprise_id: 3, lead: true, ...expected });
    expect("old_environment_id" in body).toBe(patch.oldEnvironmentId !== undefined);
  });
});

describe("last-environment refusal", () => {
  const failure = (status: number, data: unknown) =>
    new ApiError("failed", "DELETE", "/environment/1", { status, statusText: "", data });
  it.each<[string, unknown, boolean]>([
    ["403 with the last-environment code", failure(403, { code: "last_environment", message: "x" }), true],
    ["403 without a code", failure(403, { message: "Sem permissão" }), false],
    ["403 without a body", failure(403, null), false],
    ["403 naming it only in another field", failure(403, { error: "last_environment" }), false],
    ["403 for a plan limit", failure(403, { code: "PLAN_LIMIT_REACHED" }), false],
    ["another status with the code", failure(422, { code: "last_environment" }), false],
    ["a network failure", new ApiError("Network Error", "DELETE", "/environment/1"), false],
  ])("%s", (_, error, expected) => {
    expect(isLastEnvironmentRefusal(error)).toBe(expected);
  });
});
