import { emitWindowEvent } from "../shared/events";
import { buildPath } from "../shared/paths";
import { sleep } from "../shared/retry";
import { SESSION_KEYS, removeKey, writeJson } from "../shared/storage";
import { contextApi } from "./api";
import type { EnterpriseContextValue } from "./enterpriseContext";
import { asEnterprise, type Enterprise } from "./model";

/** What a new enterprise is created with when the user asks for one without naming it. */
export const NEW_ENTERPRISE = {
  name: "Meu Espaco de Trabalho",
  description: "description",
  is_new_enterprise: true,
} as const;

/** The enterprise's home, `/c/<uuid>`. */
export const enterpriseHomePath = (enterprise: { uuid: string }) =>
  buildPath("/c/:uuid", { uuid: enterprise.uuid });

/** The enterprise of a creation answer: its `enterprise` member, else the answer itself. */
export function createdEnterprise(answer: unknown): Enterprise | null {
  const wrapped =
    answer && typeof answer === "object" ? (answer as { enterprise?: unknown }).enterprise : null;
  return asEnterprise(wrapped) ?? asEnterprise(answer);
}

/** Creates an enterprise; resolves to the created record, or null when the answer holds none. */
export async function createEnterprise(body: {
  name: string;
  user_id: number;
  description: string;
  is_new_enterprise: boolean;
}): Promise<Enterprise | null> {
  return createdEnterprise(await contextApi.createEnterprise(body));
}

/** Creates an enterprise with the default name and description; fails when none comes back. */
export async function createDefaultEnterprise(userId: number): Promise<Enterprise> {
  const created = await createEnterprise({ ...NEW_ENTERPRISE, user_id: userId });
  if (!created) throw new Error("the creation answer holds no enterprise");
  return created;
}

/** Makes `enterprise` this window's selection (`selectedEnterprise`); returns its home path. */
export function selectEnterprise(enterprise: Enterprise): string {
  writeJson("session", SESSION_KEYS.selectedEnterprise, enterprise);
  return enterpriseHomePath(enterprise);
}

export type SwitchContext = Pick<
  EnterpriseContextValue,
  "enterprise" | "beginManualEnterpriseSwitch" | "handleEnterpriseChange"
> & {
  navigate: (path: string) => void;
  /** Lets the menus close before the switch starts (50 ms). */
  delayMs?: number;
};

let switching = false;

/**
 * Moves the window to another enterprise: marks the switch as manual, tells the server,
 * forgets the window's environment, applies the enterprise and opens its home. Ignored
 * (false) for the current enterprise and while another switch runs; a refused switch
 * rejects, and the caller decides what to show.
 */
export async function switchEnterprise(target: Enterprise, context: SwitchContext): Promise<boolean> {
  if (switching || target.id === context.enterprise?.id) return false;
  switching = true;
  try {
    await sleep(context.delayMs ?? 50);
    context.beginManualEnterpriseSwitch(target.id);
    await contextApi.switchEnterprise(target.id);
    removeKey("session", SESSION_KEYS.selectedEnvironment);
    emitWindowEvent("kvor:clear-environment");
    await context.handleEnterpriseChange(target);
    context.navigate(enterpriseHomePath(target));
    return true;
  } finally {
    switching = false;
  }
}
