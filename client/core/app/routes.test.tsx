import { matchRoutes } from "react-router";
import { describe, expect, it } from "vitest";
import { ROUTE_TABLE } from "./routeTable";
import { appRoutes } from "./routes";

const fill = (pattern: string) => pattern.replace(/:([A-Za-z_]+)/g, (_, name: string) => `sample-${name}`);

describe("route table", () => {
  it.each(ROUTE_TABLE.map((row) => [row.path]))("%s has a route of its own", (path) => {
    const matches = matchRoutes(appRoutes, fill(path)) ?? [];
    expect(matches.at(-1)?.route.path).not.toBe("*");
    expect(matches.length).toBeGreaterThan(0);
  });

  it("leaves unknown paths to the not-found route", () => {
    for (const path of ["/nope", "/c/E/nope", "/c/E/settings/nope/deeper", "/e/V"])
      expect(matchRoutes(appRoutes, path)?.at(-1)?.route.path).toBe("*");
  });
});
