import { afterEach, describe, expect, it, vi } from "vitest";
import { openExternal } from "./open";

function fakeHost(nativeAnswer: () => Promise<unknown>) {
  const invoke = vi.fn((command: string) =>
    command === "open_native_url" ? nativeAnswer() : Promise.resolve(null),
  );
  Object.defineProperty(window, "__KVOR_HOST__", {
    value: { invoke, listen: () => () => undefined },
    configurable: true,
  });
  return invoke;
}

afterEach(() => {
  Reflect.deleteProperty(window, "__KVOR_HOST__");
});

describe("opening an external link in the shell", () => {
  const web = "https://github.com/kvor/desktop";
  const native = "x-github-client://openRepo/https://github.com/kvor/desktop";

  it("stops when the native application took the link", async () => {
    const invoke = fakeHost(() => Promise.resolve(true));
    await openExternal(web, native);
    expect(invoke.mock.calls).toEqual([["open_native_url", { url: native }]]);
  });

  it.each([
    ["answers false", () => Promise.resolve(false)],
    ["fails", () => Promise.reject(new Error("no handler"))],
  ])("falls back to the system browser when the native call %s", async (_name, answer) => {
    const invoke = fakeHost(answer);
    await openExternal(web, native);
    expect(invoke.mock.calls.at(-1)).toEqual(["plugin:opener|open", { path: web }]);
  });

  it("goes straight to the system browser without a native URL", async () => {
    const invoke = fakeHost(() => Promise.resolve(true));
    await openExternal("https://example.com/", null);
    expect(invoke.mock.calls).toEqual([["plugin:opener|open", { path: "https://example.com/" }]]);
  });
});
