import { act, render, screen, waitFor } from "@testing-library/react";
import { MemoryRouter, useLocation } from "react-router";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { DeepLinkListener } from "./DeepLinkListener";
import { readStartupDeepLink, resetStartupDeepLinkForTests, takeStartupDeepLink } from "./startupLink";

const auth = vi.hoisted(() => ({ isAuthenticated: false }));
vi.mock("@/core/auth/AuthProvider", () => ({ useAuth: () => auth }));

function Where() {
  const { pathname, search } = useLocation();
  return <output data-testid="where">{pathname + search}</output>;
}

beforeEach(() => {
  resetStartupDeepLinkForTests();
  vi.stubGlobal("__KVOR_HOST__", {
    invoke: () => Promise.resolve(["kvor://app/c/acme/chat?x=1"]),
    listen: () => () => undefined,
  });
});
afterEach(() => {
  vi.unstubAllGlobals();
  window.history.replaceState(null, "", "/");
});

describe("the start-up link", () => {
  it.each([
    // signed out: opened at once (sign-in keeps it as its redirect)
    [false, "/login", "/c/acme/chat?x=1", null],
    // signed in anywhere but the start screen: opened at once
    [true, "/c/acme/notes", "/c/acme/chat?x=1", null],
    // signed in on the start screen: left for the start screen, which opens it after choosing the enterprise
    [true, "/", "/", "/c/acme/chat?x=1"],
  ])("signed in %s at %s: the page shows %s", async (signedIn, at, expected, leftPending) => {
    auth.isAuthenticated = signedIn;
    window.history.replaceState(null, "", at);
    render(
      <MemoryRouter initialEntries={[at]}>
        <DeepLinkListener />
        <Where />
      </MemoryRouter>,
    );
    await act(() => readStartupDeepLink());
    await waitFor(() => expect(screen.getByTestId("where")).toHaveTextContent(expected));
    expect(takeStartupDeepLink()).toBe(leftPending);
  });
});
