import { host } from "../app/host";
import { settings } from "../settings/settings";
import type { User } from "./session";

/** What the embeddable support widget may know about the person it helps; never a token. */
export interface SupportWidgetContext {
  name: string | null;
  email: string | null;
  profile_picture: string | null;
  enterprise_name: string | null;
  plan_name: string | null;
  role: string | null;
  is_authenticated: boolean;
  source: "kvor";
  device: "desktop" | "web";
}

export interface SupportWidgetFacts {
  user?: User | null;
  isAuthenticated?: boolean;
  enterprise?: { name?: unknown; plan?: unknown } | null;
  roleName?: string | null;
}

const text = (value: unknown): string | null => (typeof value === "string" && value !== "" ? value : null);

/**
 * The widget's context from the page's facts. Fields are picked one by one, so nothing else
 * of the user or the session (the token above all) can reach it.
 */
export function supportWidgetContext(facts: SupportWidgetFacts, inShell: boolean): SupportWidgetContext {
  const user = facts.isAuthenticated ? (facts.user ?? null) : null;
  const plan = facts.enterprise?.plan;
  return {
    name: text(user?.name),
    email: text(user?.email),
    profile_picture: text(user?.profile_photo_path),
    enterprise_name: user ? text(facts.enterprise?.name) : null,
    plan_name: user && plan && typeof plan === "object" ? text((plan as { name?: unknown }).name) : null,
    role: user ? text(facts.roleName) : null,
    is_authenticated: user !== null,
    source: "kvor",
    device: inShell ? "desktop" : "web",
  };
}

/** The global the widget reads. */
export const SUPPORT_WIDGET_GLOBAL = "kvorSupportContext" as const;

type Target = { [SUPPORT_WIDGET_GLOBAL]?: unknown };

let facts: SupportWidgetFacts = {};

/**
 * Merges `change` into the known facts and republishes the widget's context on `target`,
 * only when a support widget is configured; otherwise the page hands out nothing.
 */
export function publishSupportWidgetFacts(
  change: SupportWidgetFacts,
  options: { configured?: boolean; inShell?: boolean; target?: Target } = {},
): void {
  facts = { ...facts, ...change };
  const configured = options.configured ?? settings.supportWidgetId.trim() !== "";
  const target = options.target ?? (window as unknown as Target);
  if (!configured) {
    delete target.kvorSupportContext;
    return;
  }
  const inShell = options.inShell ?? host() !== null;
  target[SUPPORT_WIDGET_GLOBAL] = Object.freeze(supportWidgetContext(facts, inShell));
}

/** Forgets every fact (tests only). */
export function resetSupportWidgetFactsForTests(): void {
  facts = {};
}
