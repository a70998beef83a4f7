import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { contextApi } from "./api";
import {
  NEW_ENTERPRISE,
  createDefaultEnterprise,
  createdEnterprise,
  selectEnterprise,
  switchEnterprise,
  type SwitchContext,
} from "./enterpriseActions";
import type { Enterprise } from "./model";

vi.mock("./api", () => ({ contextApi: { switchEnterprise: vi.fn(), createEnterprise: vi.fn() } }));

const alpha: Enterprise = { id: 1, uuid: "a1b2c3d4-0000-4000-8000-000000000001", name: "Alpha" };
const beta: Enterprise = { id: 2, uuid: "a1b2c3d4-0000-4000-8000-000000000002", name: "Beta" };

function switchContext(steps: string[], current: Enterprise | null = alpha): SwitchContext {
  return {
    enterprise: current,
    delayMs: 0,
    beginManualEnterpriseSwitch: (id) => void steps.push(`begin ${String(id)}`),
    handleEnterpriseChange: (next) => {
      steps.push(`apply ${next?.name ?? ""}`);
      return Promise.resolve();
    },
    navigate: (path) => void steps.push(`go ${path}`),
  };
}

beforeEach(() => {
  sessionStorage.setItem("selectedEnvironment", JSON.stringify({ id: 9, uuid: "env" }));
});
afterEach(() => {
  vi.mocked(contextApi.switchEnterprise).mockReset();
  vi.mocked(contextApi.createEnterprise).mockReset();
  sessionStorage.clear();
});

describe("switchEnterprise", () => {
  it("marks the switch, tells the server, forgets the environment, applies the enterprise, then opens it", async () => {
    const steps: string[] = [];
    const cleared = vi.fn();
    window.addEventListener("kvor:clear-environment", cleared);
    vi.mocked(contextApi.switchEnterprise).mockImplementation((id) => {
      steps.push(`server ${id}`);
      return Promise.resolve({});
    });

    await expect(switchEnterprise(beta, switchContext(steps))).resolves.toBe(true);

    window.removeEventListener("kvor:clear-environment", cleared);
    expect(steps).toEqual(["begin 2", "server 2", "apply Beta", `go /c/${beta.uuid}`]);
    expect(sessionStorage.getItem("selectedEnvironment")).toBeNull();
    expect(cleared).toHaveBeenCalledTimes(1);
  });

  it("ignores the current enterprise and a second switch while one runs", async () => {
    const steps: string[] = [];
    expect(await switchEnterprise(alpha, switchContext(steps))).toBe(false);

    let answer: (value: unknown) => void = () => undefined;
    vi.mocked(contextApi.switchEnterprise).mockReturnValue(new Promise((resolve) => (answer = resolve)));
    const first = switchEnterprise(beta, switchContext(steps));
    expect(await switchEnterprise(beta, switchContext(steps))).toBe(false);
    await vi.waitFor(() => expect(contextApi.switchEnterprise).toHaveBeenCalledTimes(1));
    answer({});
    expect(await first).toBe(true);
    expect(steps.filter((step) => step.startsWith("go"))).toEqual([`go /c/${beta.uuid}`]);
  });

  it("rejects a refused switch without applying or navigating, and lets the next one run", async () => {
    const steps: string[] = [];
    vi.mocked(contextApi.switchEnterprise).mockRejectedValueOnce(new Error("403"));
    await expect(switchEnterprise(beta, switchContext(steps))).rejects.toThrow("403");
    expect(steps).toEqual(["begin 2"]);
    expect(sessionStorage.getItem("selectedEnvironment")).not.toBeNull();

    vi.mocked(contextApi.switchEnterprise).mockResolvedValueOnce({});
    await expect(switchEnterprise(beta, switchContext([]))).resolves.toBe(true);
  });
});

describe("creating and selecting", () => {
  it.each([
    ["wrapped", { enterprise: beta }, beta],
    ["bare", beta, beta],
    ["without a uuid", { enterprise: { id: 3, name: "x" } }, null],
    ["empty", null, null],
  ])("reads the created enterprise of a %s answer", (_, answer, expected) => {
    expect(createdEnterprise(answer)).toEqual(expected);
  });

  it("creates the default enterprise for the user, and fails when the answer holds none", async () => {
    vi.mocked(contextApi.createEnterprise).mockResolvedValueOnce({ enterprise: beta });
    await expect(createDefaultEnterprise(7)).resolves.toEqual(beta);
    expect(contextApi.createEnterprise).toHaveBeenCalledWith({ ...NEW_ENTERPRISE, user_id: 7 });

    vi.mocked(contextApi.createEnterprise).mockResolvedValueOnce({ message: "ok" });
    await expect(createDefaultEnterprise(7)).rejects.toThrow();
  });

  it("stores the window's selection and gives the encoded home path", () => {
    const odd = { ...beta, uuid: "a/b?c" };
    expect(selectEnterprise(odd)).toBe("/c/a%2Fb%3Fc");
    expect(JSON.parse(sessionStorage.getItem("selectedEnterprise") ?? "null")).toEqual(odd);
  });
});
