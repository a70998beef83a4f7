import { QueryClient, QueryClientProvider } from "@tanstack/react-query";
import { act, render, waitFor } from "@testing-library/react";
import { useEffect } from "react";
import { MemoryRouter, useLocation } from "react-router";
import { afterEach, beforeAll, describe, expect, it, vi } from "vitest";
import { startTestI18n } from "@/test/render";
import { AuthProvider, useAuth, type AuthContextValue } from "./AuthProvider";

vi.mock("../query/cacheStore", () => ({ clearQueryCache: vi.fn(() => Promise.resolve()) }));

beforeAll(() => startTestI18n());
afterEach(() => {
  vi.unstubAllGlobals();
  localStorage.clear();
  sessionStorage.clear();
});

const probe: { auth: AuthContextValue | null; path: string } = { auth: null, path: "" };
function Probe() {
  const auth = useAuth();
  const location = useLocation();
  useEffect(() => {
    probe.auth = auth;
    probe.path = location.pathname;
  });
  return null;
}

function mount(at = "/c/x") {
  render(
    <QueryClientProvider client={new QueryClient()}>
      <MemoryRouter initialEntries={[at]}>
        <AuthProvider>
          <Probe />
        </AuthProvider>
      </MemoryRouter>
    </QueryClientProvider>,
  );
}

function storeSession() {
  localStorage.setItem("token", "t");
  localStorage.setItem("user", JSON.stringify({ id: 1, name: "Ana", status: "online" }));
  localStorage.setItem("theme", "dark");
  localStorage.setItem("uiLanguage", "en");
}

function answerMe(status: number, body: unknown = {}) {
  const fetch = vi.fn(() => Promise.resolve(new Response(JSON.stringify(body), { status })));
  vi.stubGlobal("fetch", fetch);
  return fetch;
}

describe("session restore", () => {
  it("is signed in from storage before any answer, then refreshes the user with presence", async () => {
    storeSession();
    const fetch = answerMe(200, {
      id: 1,
      name: "Ana B",
      presence: { status: "away", dnd: true },
      preferences: { language: "pt_BR" },
    });
    mount();
    expect(probe.auth?.isAuthenticated).toBe(true);
    await waitFor(() => expect(probe.auth?.user?.name).toBe("Ana B"));
    expect(probe.auth?.user).toMatchObject({ status: "away", away_type: null, dnd: true });
    expect(localStorage.getItem("uiLanguage")).toBe("pt-BR");
    expect(fetch).toHaveBeenCalledTimes(1);
  });

  it("shares one request between concurrent refreshes", async () => {
    storeSession();
    const fetch = answerMe(200, { id: 1, name: "Ana" });
    mount();
    await waitFor(() => expect(fetch).toHaveBeenCalledTimes(1));
    await act(async () => {
      const [a, b] = await Promise.all([probe.auth?.refreshCurrentUser(), probe.auth?.refreshCurrentUser()]);
      expect(a).toBe(b);
    });
    expect(fetch).toHaveBeenCalledTimes(2);
  });

  it.each([
    [401, false],
    [403, false],
    [500, true],
  ])("an answer %i keeps the session: %s", async (status, kept) => {
    storeSession();
    const fetch = answerMe(status, { message: "x" });
    mount();
    await waitFor(() => expect(fetch).toHaveBeenCalled());
    // The sign-out, its navigation and the storage wipe land in separate renders: wait for all.
    await waitFor(
      () => {
        expect(probe.auth?.isAuthenticated).toBe(kept);
        if (kept) expect(probe.auth?.user?.name).toBe("Ana");
        else {
          expect(probe.path).toBe("/login");
          expect(localStorage.length).toBe(0);
        }
      },
      { timeout: 5000 },
    );
  });

  it("a network failure keeps the stored user", async () => {
    storeSession();
    vi.stubGlobal(
      "fetch",
      vi.fn(() => Promise.reject(new TypeError("offline"))),
    );
    mount();
    await act(async () => {
      await probe.auth?.refreshCurrentUser();
    });
    expect(probe.auth?.isAuthenticated).toBe(true);
    expect(localStorage.getItem("token")).toBe("t");
  });
});

describe("presence", () => {
  it("live presence changes stay in memory and never rewrite the stored user", async () => {
    storeSession();
    answerMe(200, { id: 1, name: "Ana", presence: { status: "online" } });
    mount();
    await waitFor(() => expect(probe.auth?.user?.name).toBe("Ana"));
    const stored = localStorage.getItem("user");
    act(() => probe.auth?.setUserPresence({ status: "absent", away_type: "idle", dnd: true }));
    expect(probe.auth?.user).toMatchObject({
      id: 1,
      name: "Ana",
      status: "absent",
      away_type: "idle",
      dnd: true,
    });
    expect(localStorage.getItem("user")).toBe(stored);
  });
});

describe("sign-out", () => {
  it("clears memory and navigates first, wipes storage one turn later, and tolerates repeats", async () => {
    storeSession();
    sessionStorage.setItem("selectedEnterprise", "{}");
    answerMe(200, { id: 1 });
    mount();
    await waitFor(() => expect(probe.auth?.user?.id).toBe(1));
    act(() => {
      probe.auth?.logoutContext();
      probe.auth?.logoutContext();
      expect(localStorage.getItem("token")).toBe("t"); // not yet: screens still mounted may read it
    });
    expect(probe.auth?.isAuthenticated).toBe(false);
    expect(probe.path).toBe("/login");
    await waitFor(() => expect(localStorage.length + sessionStorage.length).toBe(0));
  });
});
