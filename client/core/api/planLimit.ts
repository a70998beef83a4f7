import { type ErrorEnvelope } from "./errors";

/** One limit the refused action ran into. */
export interface PlanLimitEntry {
  type?: string;
  key?: string;
  usage?: number;
  limit?: number;
  new?: number;
  attempting?: number;
  code?: string;
  blocked?: boolean;
  message?: string;
}

export interface PlanLimitPayload {
  message: string;
  errors: PlanLimitEntry[];
  code?: string;
  plan?: unknown;
}

const isRecord = (value: unknown): value is Record<string, unknown> =>
  value !== null && typeof value === "object" && !Array.isArray(value);
const isNumber = (value: unknown): value is number => typeof value === "number" && Number.isFinite(value);
const text = (value: unknown): string | null => (typeof value === "string" && value !== "" ? value : null);

/** The dialog payload when a 403 answer is a plan-limit refusal, else null. */
export function detectPlanLimit(status: number | null, body: unknown): PlanLimitPayload | null {
  if (status !== 403 || !isRecord(body)) return null;
  const envelope = body as ErrorEnvelope;
  const inner = isRecord(envelope.data) ? envelope.data : envelope;
  const code = text(inner.code) ?? text(envelope.code);
  const flagged =
    code === "PLAN_LIMIT_REACHED" ||
    envelope.plan_limit_reached === true ||
    (isRecord(envelope.data) && envelope.data.plan_limit_reached === true);
  if (!flagged) return null;
  const payload: PlanLimitPayload = {
    message: text(envelope.message) ?? text(inner.message) ?? "Limite do plano atingido.",
    errors: Array.isArray(inner.errors) ? inner.errors.filter(isRecord) : [],
    plan: inner.plan,
  };
  if (code !== null) payload.code = code;
  return payload;
}

/** True when the body (or its `data`) says the enterprise must choose a plan first. */
export function requiresPlan(body: unknown): boolean {
  if (!isRecord(body)) return false;
  return body.requires_plan === true || (isRecord(body.data) && body.data.requires_plan === true);
}

export type EntryKind = "limit" | "storage" | "feature" | "other";

export function entryKind(entry: PlanLimitEntry): EntryKind {
  if (entry.type === "limit" || entry.type === "storage" || entry.type === "feature") return entry.type;
  if (entry.type === undefined && isNumber(entry.limit)) return "limit";
  return "other";
}

/** How many units the refused action would add. */
export function actionCount(entry: PlanLimitEntry): number {
  const asked = isNumber(entry.new) ? entry.new : isNumber(entry.attempting) ? entry.attempting : null;
  if (asked !== null && asked > 0) return asked;
  if (isNumber(entry.usage) && isNumber(entry.limit)) return Math.max(1, entry.limit - entry.usage + 1);
  return 1;
}

export interface Labels {
  plural: string;
  singular: string;
}

/**
 * The resource labels of an entry. `lookup(key, count)` returns the translation of
 * `key` for that count, or null when the tables lack it.
 */
export function resourceLabels(key: unknown, lookup: (key: string, count: number) => string | null): Labels {
  const name = typeof key === "string" ? key.trim().toLowerCase() : "";
  if (name === "") {
    return {
      plural: lookup("plan_modal_this_resource", 2) ?? "deste recurso",
      singular: lookup("plan_modal_a_resource", 1) ?? "recurso",
    };
  }
  const plural = lookup(`plan_resource_${name}`, 2) ?? name.replace(/_/g, " ");
  const singular = lookup(`plan_resource_${name}`, 1) ?? plural;
  return { plural, singular };
}

/** The label that follows a count. */
export const labelFor = (labels: Labels, count: number) => (count === 1 ? labels.singular : labels.plural);

export type StorageText =
  "plan_modal_storage_blocked" | "plan_modal_storage_overflow" | "plan_modal_storage_limit_reached";

export function storageText(entry: PlanLimitEntry): StorageText {
  if (entry.code === "STORAGE_BLOCKED" || entry.blocked === true) return "plan_modal_storage_blocked";
  if (entry.code === "STORAGE_OVERFLOW") return "plan_modal_storage_overflow";
  return "plan_modal_storage_limit_reached";
}

type Listener = () => void;

/** The one dialog store of the client: at most one payload, replaced by a new `open`. */
export function createPlanLimitStore() {
  let payload: PlanLimitPayload | null = null;
  const listeners = new Set<Listener>();
  const notify = () => {
    for (const listener of listeners) listener();
  };
  return {
    open(next: PlanLimitPayload) {
      // close whatever dialog or popup is open before this one appears
      document.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape", bubbles: true }));
      payload = next;
      notify();
    },
    close() {
      payload = null;
      notify();
    },
    getSnapshot: () => payload,
    subscribe(listener: Listener) {
      listeners.add(listener);
      return () => {
        listeners.delete(listener);
      };
    },
  };
}

export const planLimitStore = createPlanLimitStore();
