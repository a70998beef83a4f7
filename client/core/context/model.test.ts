import { describe, expect, it } from "vitest";
import {
  classifyEnvironmentFailure,
  fallbackCandidates,
  normaliseEnvironment,
  parseLastEnterprise,
  replaceEnterpriseInPath,
  unwrapEnvironmentAnswer,
  withFieldOption,
} from "./model";

const U1 = "3f2504e0-4f89-41d3-9a0c-0305e82c3301";
const U2 = "9b2c7d10-1111-4222-8333-444455556666";

describe("parseLastEnterprise", () => {
  it.each([
    [{ last_enterprise_uuid: ` ${U1} ` }, U1, null],
    [{ last_enterprise_uuid: "nope", user: { current_enterprise_uuid: U2 } }, U2, null],
    [{ enterprise: { uuid: U1 }, current_enterprise_uuid: U2 }, U2, null],
    [{ user: { current_enterprise: "12" } }, null, 12],
    [{ user: { current_enterprise: 0 }, current_enterprise: 7 }, null, 7],
    [{ current_enterprise: U2 }, U2, null],
    [{ current_enterprise: "00000000-0000-0000-0000-000000000000" }, null, null],
    ["<html>", null, null],
  ])("%j → %s / %s", (answer, uuid, id) => {
    expect(parseLastEnterprise(answer)).toMatchObject({ uuid, id });
  });
  it("carries the invitation fields", () => {
    expect(parseLastEnterprise({ invite_accepted: true, invited_enterprise: { uuid: U1 } })).toMatchObject({
      inviteAccepted: true,
      invitedEnterprise: { uuid: U1 },
    });
  });
});

describe("fallbackCandidates", () => {
  it.each([
    ["a", "b", "r", 404, ["a", "b"]],
    ["a", "b", "r", 403, ["b", "a"]],
    ["r", "b", "r", 404, ["b"]],
    ["a", "a", "r", 500, ["a"]],
    [null, " ", "r", 404, []],
  ])("stored %s, last %s, route %s, status %s → %j", (stored, last, route, status, expected) =>
    expect(fallbackCandidates(stored, last, route, status)).toEqual(expected),
  );
});

describe("replaceEnterpriseInPath", () => {
  it.each([
    ["/c/old/e/x/k", "new", "/c/new/e/x/k"],
    ["/c/old", "new", "/c/new"],
    ["/manage-enterprises", "new", "/c/new"],
  ])("%s → %s", (path, uuid, expected) => expect(replaceEnterpriseInPath(path, uuid)).toBe(expected));
});

describe("environment normalisation", () => {
  it.each([
    [
      { id: "3", uuid: " u ", name: "Env" },
      { id: 3, uuid: "u", card_painel_size: "sidebar", annex_grid_size: null },
    ],
    [
      {
        id: 3,
        uuid: "u",
        name: "Env",
        card_painel_size: "huge",
        user_preferences: { card_painel_size: "full" },
      },
      { card_painel_size: "sidebar" },
    ],
    [
      {
        id: 3,
        uuid: "u",
        name: "Env",
        user_preferences: { card_painel_size: "modal", annex_grid_size: "G" },
      },
      { card_painel_size: "modal", annex_grid_size: "G" },
    ],
    [
      { id: 3, uuid: "u", name: "Env", user_permission: { card_painel_size: "full", annex_grid_size: "X" } },
      { card_painel_size: "full", annex_grid_size: null },
    ],
  ])("%j", (record, expected) => expect(normaliseEnvironment(record)).toMatchObject(expected));
  it.each([
    [{ id: "x", uuid: "u", name: "n" }],
    [{ id: 1, uuid: "  ", name: "n" }],
    [{ id: 1, uuid: "u", name: 5 }],
    [{ id: null, uuid: "u", name: "n" }],
    ["text"],
  ])("refuses %j", (record) => expect(normaliseEnvironment(record)).toBeNull());
});

describe("unwrapEnvironmentAnswer", () => {
  const env = { id: 1, uuid: "u", name: "n", breadcrumb: ["own"] };
  it.each([
    [[env], env, ["own"]],
    [{ environment: [env], breadcrumb: ["top"] }, env, ["top"]],
    [{ environment: env }, env, ["own"]],
    [{ environment: { environment: env, breadcrumb: ["mid"] } }, env, ["mid"]],
    [env, env, ["own"]],
  ])("%#", (answer, record, breadcrumb) =>
    expect(unwrapEnvironmentAnswer(answer)).toEqual({ record, breadcrumb }),
  );
});

describe("failures and field options", () => {
  it.each([
    [400, "invalid"],
    [404, "invalid"],
    [422, "invalid"],
    [403, "forbidden"],
    [500, "unknown"],
    [null, "unknown"],
  ])("%s → %s", (status, kind) => expect(classifyEnvironmentFailure(status)).toBe(kind));
  it("changes a known key in place and appends an unknown one to native_fields", () => {
    const fields = {
      native_fields: [{ key: "title", view_option: "BOTH" }],
      custom_fields: [{ key: "c1", view_option: "NONE" }],
    };
    expect(withFieldOption(fields, "c1", "CARD").custom_fields).toEqual([{ key: "c1", view_option: "CARD" }]);
    expect(withFieldOption(fields, "new", "DETAIL").native_fields).toEqual([
      { key: "title", view_option: "BOTH" },
      { key: "new", label: "new", view_option: "DETAIL" },
    ]);
  });
});
