import { afterEach, describe, expect, it } from "vitest";
import {
  SUPPORT_WIDGET_GLOBAL,
  publishSupportWidgetFacts,
  resetSupportWidgetFactsForTests,
  supportWidgetContext,
} from "./supportWidget";

const user = {
  id: 1,
  name: "Ana",
  email: "ana@example.com",
  profile_photo_path: "https://cdn.example/ana.png",
  token: "secret-token",
  api_token: "another-secret",
};
const enterprise = { name: "Acme", plan: { name: "Pro", token: "plan-secret" }, token: "e-secret" };

afterEach(() => resetSupportWidgetFactsForTests());

describe("supportWidgetContext", () => {
  it.each([
    [
      "signed in, in the shell",
      { user, isAuthenticated: true, enterprise, roleName: "admin" },
      true,
      {
        name: "Ana",
        email: "ana@example.com",
        profile_picture: "https://cdn.example/ana.png",
        enterprise_name: "Acme",
        plan_name: "Pro",
        role: "admin",
        is_authenticated: true,
        source: "kvor",
        device: "desktop",
      },
    ],
    [
      // a user left in memory after sign-out is not handed on
      "signed out",
      { user, isAuthenticated: false, enterprise, roleName: "admin" },
      false,
      {
        name: null,
        email: null,
        profile_picture: null,
        enterprise_name: null,
        plan_name: null,
        role: null,
        is_authenticated: false,
        source: "kvor",
        device: "web",
      },
    ],
    [
      "an enterprise without a plan, odd field types",
      {
        user: { ...user, name: 7 as unknown as string },
        isAuthenticated: true,
        enterprise: { name: "Acme", plan: "Pro" },
      },
      false,
      expect.objectContaining({ name: null, enterprise_name: "Acme", plan_name: null, role: null }),
    ],
  ])("%s", (_, facts, inShell, expected) => {
    expect(supportWidgetContext(facts, inShell)).toEqual(expected);
  });
});

describe("publishSupportWidgetFacts", () => {
  it("publishes merged facts when a widget is configured, never a token", () => {
    const page: Record<string, unknown> = {};
    publishSupportWidgetFacts(
      { user, isAuthenticated: true },
      { configured: true, inShell: false, target: page },
    );
    publishSupportWidgetFacts(
      { enterprise, roleName: "member" },
      { configured: true, inShell: false, target: page },
    );
    const published = page[SUPPORT_WIDGET_GLOBAL];
    expect(published).toMatchObject({
      name: "Ana",
      enterprise_name: "Acme",
      plan_name: "Pro",
      role: "member",
    });
    expect(JSON.stringify(published)).not.toMatch(/secret/);
    expect(Object.isFrozen(published)).toBe(true);

    publishSupportWidgetFacts({ isAuthenticated: false }, { configured: true, inShell: false, target: page });
    expect(page[SUPPORT_WIDGET_GLOBAL]).toMatchObject({ name: null, email: null, is_authenticated: false });
  });

  it("hands out nothing without a configured widget, and removes an earlier context", () => {
    const page: Record<string, unknown> = { [SUPPORT_WIDGET_GLOBAL]: { name: "stale" } };
    publishSupportWidgetFacts({ user, isAuthenticated: true }, { configured: false, target: page });
    expect(SUPPORT_WIDGET_GLOBAL in page).toBe(false);
  });
});
