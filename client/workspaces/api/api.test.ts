import { QueryClient } from "@tanstack/react-query";
import { describe, expect, it, vi } from "vitest";
import { defaultBoardScope, invalidateByName } from "./keys";
import { InvalidPathValue, apiPath, id, idOrUuid, uuid } from "./path";
import { readCardByUuid } from "./readCard";

const UUID = "3f2b8c1e-9a4d-4c2e-8b1a-0d9e7f6a5b4c";

describe("request paths", () => {
  it("encodes every segment and checks uuids and ids", () => {
    expect(apiPath`/card/${uuid(UUID)}/history`).toBe(`/card/${UUID}/history`);
    expect(apiPath`/pipeline/${id("12")}`).toBe("/pipeline/12");
    expect(apiPath`/x/${"a/../b?c"}`).toBe("/x/a%2F..%2Fb%3Fc");
    expect(apiPath`/card/${idOrUuid(UUID)}`).toBe(`/card/${UUID}`);
  });

  it.each([
    () => uuid("../../admin?x=-aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa"),
    () => uuid("temp-1"),
    () => id(0.5),
    () => id(-3),
    () => id("1e3x"),
    () => apiPath`/x/${"undefined"}`,
    () => apiPath`/x/${" "}`,
  ])("refuses bad values (%#)", (build) => {
    expect(build).toThrow(InvalidPathValue);
  });
});

describe("reading a card by uuid", () => {
  it("falls back route by route and unwraps {card}", async () => {
    const getter = vi
      .fn()
      .mockRejectedValueOnce(new Error("404"))
      .mockRejectedValueOnce(new Error("404"))
      .mockResolvedValueOnce({ card: { id: 3 } });
    await expect(readCardByUuid(UUID, getter)).resolves.toEqual({ id: 3 });
    expect(getter.mock.calls.map((call) => call[0] as string)).toEqual([
      `/card/${UUID}`,
      `/v1/card/by-uuid/${UUID}`,
      `/card/by-uuid/${UUID}`,
    ]);
  });

  it("yields null when every route fails, and sends nothing for a non-uuid", async () => {
    const failing = vi.fn().mockRejectedValue(new Error("500"));
    await expect(readCardByUuid(UUID, failing)).resolves.toBeNull();
    expect(failing).toHaveBeenLastCalledWith("/card/resolve", { uuid: UUID });
    const unused = vi.fn();
    for (const value of ["", "undefined", "null", UUID.slice(0, 29), "../x-aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa"])
      await expect(readCardByUuid(value, unused)).resolves.toBeNull();
    expect(unused).not.toHaveBeenCalled();
  });
});

describe("invalidation by name", () => {
  it("invalidates by prefix and builds the default scope without duplicates", async () => {
    const client = new QueryClient();
    client.setQueryData(["pipeline-cards-by-column", "7", "2"], {});
    client.setQueryData(["inbox"], {});
    await invalidateByName(client, ["pipelineCardsByColumn"], "none");
    expect(client.getQueryState(["pipeline-cards-by-column", "7", "2"])?.isInvalidated).toBe(true);
    expect(client.getQueryState(["inbox"])?.isInvalidated).toBe(false);
    expect(defaultBoardScope([["cardHistory"], ["x"]], false)).toEqual([
      ["environment-board"],
      ["pipelines-cards"],
      ["pipeline-cards-by-column"],
      ["cardHistory"],
      ["dashboard-info"],
      ["x"],
    ]);
  });
});
