import { render, screen } from "@testing-library/react";
import { MemoryRouter, Route, Routes, useLocation } from "react-router";
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import { startTestI18n } from "@/test/render";
import {
  readStartupDeepLink,
  resetStartupDeepLinkForTests,
  takeStartupDeepLink,
} from "../frame/deeplinks/startupLink";
import { contextApi, fetchLastEnterpriseAnswer } from "./api";
import { StartScreen } from "./StartScreen";

vi.mock("../auth/AuthProvider", () => ({
  useAuth: () => ({ isAuthenticated: true, user: { id: 5, name: "Ana" } }),
}));
vi.mock("./api", () => ({
  contextApi: { enterprise: vi.fn(), enterprisesOfUser: vi.fn() },
  fetchLastEnterpriseAnswer: vi.fn(),
}));

beforeAll(() => startTestI18n());

const chosen = { id: 3, uuid: "1e0f6b52-3d3c-4a6b-9a53-1c2a3b4c5d6e", name: "Acme", default: true };

function Where() {
  const { pathname, search } = useLocation();
  return <output data-testid="where">{pathname + search}</output>;
}

function start(startUrls: string[] | null) {
  const invoke = vi.fn((command: string) =>
    command === "plugin:deep-link|get_current" ? Promise.resolve(startUrls) : Promise.resolve(null),
  );
  vi.stubGlobal("__KVOR_HOST__", { invoke, listen: () => () => undefined });
  render(
    <MemoryRouter initialEntries={["/"]}>
      <Routes>
        <Route path="/" element={<StartScreen />} />
        <Route path="*" element={<Where />} />
      </Routes>
    </MemoryRouter>,
  );
}

beforeEach(() => {
  resetStartupDeepLinkForTests();
  vi.mocked(fetchLastEnterpriseAnswer).mockResolvedValue({});
  vi.mocked(contextApi.enterprisesOfUser).mockResolvedValue({ enterprises: [chosen] });
});
afterEach(() => {
  vi.unstubAllGlobals();
  vi.clearAllMocks();
  sessionStorage.clear();
});

describe("the start screen and the shell's start-up link", () => {
  it.each([
    ["no link", null, `/c/${chosen.uuid}`],
    ["a link into another screen", ["kvor://app/c/other/chat?x=1"], "/c/other/chat?x=1"],
    ["an unsafe link", ["kvor://app//evil.example/x"], `/c/${chosen.uuid}`],
  ])(
    "with %s, chooses the enterprise first, then opens the link when there is one",
    async (_, urls, expected) => {
      start(urls);
      expect(await screen.findByTestId("where")).toHaveTextContent(expected);
      expect(JSON.parse(sessionStorage.getItem("selectedEnterprise") ?? "null")).toMatchObject({
        uuid: chosen.uuid,
      });
    },
  );

  it("opens the link after a stored enterprise is confirmed, and only once per page life", async () => {
    sessionStorage.setItem("selectedEnterprise", JSON.stringify(chosen));
    vi.mocked(contextApi.enterprise).mockResolvedValue({ enterprise: chosen });
    start(["kvor://app/c/other/notes"]);
    expect(await screen.findByTestId("where")).toHaveTextContent("/c/other/notes");
    expect(takeStartupDeepLink()).toBeNull();
  });

  it("leaves the enterprise's home when someone else already opened the link", async () => {
    vi.stubGlobal("__KVOR_HOST__", {
      invoke: () => Promise.resolve(["kvor://app/c/other/chat"]),
      listen: () => () => undefined,
    });
    expect(await readStartupDeepLink()).toBe("/c/other/chat");
    expect(takeStartupDeepLink()).toBe("/c/other/chat");
    start(["kvor://app/c/other/chat"]);
    expect(await screen.findByTestId("where")).toHaveTextContent(`/c/${chosen.uuid}`);
  });

  it("still goes to onboarding without any enterprise", async () => {
    vi.mocked(contextApi.enterprisesOfUser).mockResolvedValue({ enterprises: [] });
    start(["kvor://app/c/other/chat"]);
    expect(await screen.findByTestId("where")).toHaveTextContent("/onboarding");
  });
});
