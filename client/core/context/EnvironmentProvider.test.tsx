import { QueryClient, QueryClientProvider } from "@tanstack/react-query";
import { act, render } from "@testing-library/react";
import { useEffect } from "react";
import { MemoryRouter } from "react-router";
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import { startTestI18n } from "@/test/render";
import {
  EnvironmentProvider,
  useEnvironmentContext,
  type EnvironmentContextValue,
} from "./EnvironmentProvider";

beforeAll(() => startTestI18n());

const probe: { current: EnvironmentContextValue | null } = { current: null };
function Probe() {
  const value = useEnvironmentContext();
  useEffect(() => {
    probe.current = value;
  });
  return null;
}

const stored = {
  id: 4,
  uuid: "env-4",
  name: "Vendas",
  fields: { native_fields: [{ key: "title", view_option: "NONE" }], custom_fields: [] },
};

function mount() {
  render(
    <QueryClientProvider client={new QueryClient()}>
      <MemoryRouter initialEntries={["/"]}>
        <EnvironmentProvider>
          <Probe />
        </EnvironmentProvider>
      </MemoryRouter>
    </QueryClientProvider>,
  );
}

const option = (key: string) =>
  probe.current?.environment?.fields?.native_fields?.find((field) => field.key === key)?.view_option;

beforeEach(() => {
  vi.useFakeTimers();
  sessionStorage.setItem("selectedEnvironment", JSON.stringify(stored));
});
afterEach(() => {
  vi.useRealTimers();
  vi.unstubAllGlobals();
  sessionStorage.clear();
});

describe("field visibility", () => {
  it("three changes within 300 ms send one request with the last option", async () => {
    const fetch = vi.fn(() => Promise.resolve(new Response("{}", { status: 200 })));
    vi.stubGlobal("fetch", fetch);
    mount();
    act(() => probe.current?.updateFieldVisibility("title", "BOTH"));
    act(() => probe.current?.updateFieldVisibility("title", "CARD"));
    act(() => probe.current?.updateFieldVisibility("title", "DETAIL"));
    expect(option("title")).toBe("DETAIL");
    await act(() => vi.advanceTimersByTimeAsync(299));
    expect(fetch).not.toHaveBeenCalled();
    await act(() => vi.advanceTimersByTimeAsync(1));
    expect(fetch).toHaveBeenCalledTimes(1);
    const [url, init] = fetch.mock.calls[0] as unknown as [string, RequestInit];
    expect(url).toMatch(/\/environment\/env-4\/field-visibility$/);
    expect(JSON.parse(init.body as string)).toEqual({ field: "title", view_option: "DETAIL" });
  });

  it("a refused change goes back to the option the field had before", async () => {
    vi.stubGlobal(
      "fetch",
      vi.fn(() => Promise.resolve(new Response('{"message":"no"}', { status: 403 }))),
    );
    mount();
    act(() => probe.current?.updateFieldVisibility("title", "BOTH"));
    expect(option("title")).toBe("BOTH");
    await act(() => vi.advanceTimersByTimeAsync(300));
    await act(() => vi.advanceTimersByTimeAsync(0));
    // NONE, not the counterpart of BOTH ("CARD")
    expect(option("title")).toBe("NONE");
  });

  it("an unknown key is appended to native_fields", () => {
    vi.stubGlobal(
      "fetch",
      vi.fn(() => Promise.resolve(new Response("{}", { status: 200 }))),
    );
    mount();
    act(() => probe.current?.updateFieldVisibility("priority", "CARD"));
    expect(probe.current?.environment?.fields?.native_fields).toContainEqual({
      key: "priority",
      label: "priority",
      view_option: "CARD",
    });
  });
});
