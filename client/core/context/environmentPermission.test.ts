import { QueryClient } from "@tanstack/react-query";
import { describe, expect, it, vi } from "vitest";
import { handleEnvironmentPermissionUpdated } from "./environmentPermission";

function world() {
  const client = new QueryClient();
  for (const key of [
    ["environment-members", "12"],
    ["folders", 3],
    ["environments", 3],
    ["chats", 3],
  ])
    client.setQueryData(key, []);
  const refetched: unknown[] = [];
  vi.spyOn(client, "refetchQueries").mockImplementation((filters) => {
    refetched.push(filters?.queryKey);
    return Promise.resolve();
  });
  const ctx = { client, userId: 7, environmentId: 12, lostAccess: vi.fn(), refresh: vi.fn() };
  return { client, ctx, refetched };
}

describe("environment.permission.updated on the environment channel", () => {
  it.each([
    [
      "the user lost access to the open environment",
      { environment_id: 12, user_id: 7, role_environment: null },
      "leave",
    ],
    ["the user's level changed", { environment_id: 12, user_id: 7, role_environment: "view" }, "refresh"],
    ["someone else lost access", { environment_id: 12, user_id: 8, role_environment: null }, "refresh"],
    ["another environment changed", { environment_id: 99, user_id: 7, role_environment: null }, "nothing"],
    ["a user id sent as text", { environment_id: "12", user_id: "7", role_environment: null }, "leave"],
  ])("%s", (_, payload, outcome) => {
    const { client, ctx, refetched } = world();
    handleEnvironmentPermissionUpdated(payload, ctx);
    expect(ctx.lostAccess).toHaveBeenCalledTimes(outcome === "leave" ? 1 : 0);
    expect(ctx.refresh).toHaveBeenCalledTimes(outcome === "refresh" ? 1 : 0);
    expect(refetched).toEqual(expect.arrayContaining([["folders"], ["environments"]]));
    expect(client.getQueryState(["chats", 3])?.isInvalidated).toBe(true);
  });

  it("invalidates the members of the environment it names", () => {
    const { client, ctx } = world();
    handleEnvironmentPermissionUpdated({ environment_id: 12, user_id: 8, role_environment: "edit" }, ctx);
    expect(client.getQueryState(["environment-members", "12"])?.isInvalidated).toBe(true);
  });
});
