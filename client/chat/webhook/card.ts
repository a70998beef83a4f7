/**
 * The webhook card of a message: its title, message, tone and the list of fields, from the
 * card an outside service posted, or from the older `system.webhook_*` fields and the text.
 * Everything here is text; the card is drawn with React elements only.
 */
import type { Message, WebhookCard } from "../model/records";
import { safeHref } from "../markup/links";

export type WebhookTone = "success" | "info" | "warning" | "error" | "neutral";

export interface WebhookField {
  /** A translation key for the fixed fields, else the label made from a meta key. */
  label: string;
  fixed: boolean;
  value: string;
  /** The value is a date-time shown in the reader's local format. */
  date: boolean;
}

export interface WebhookView {
  title: string | null;
  message: string;
  tone: WebhookTone;
  fields: WebhookField[];
  link: string | null;
  webhookId: string | null;
}

const MAX_META = 30;
const MAX_VALUE = 500;
const DATE_TIME = /^\d{4}-\d{2}-\d{2}T\d{2}:\d{2}/;
const SKIPPED_META = new Set(["timestamp", "title", "message"]);

/** "build_number" → "Build number", "startedAt" → "Started at", "git.sha-1" → "Git sha 1". */
export function metaLabel(key: string): string {
  const spaced = key
    .replace(/[_.-]+/g, " ")
    .replace(/([a-z0-9])([A-Z])/g, "$1 $2")
    .replace(/\s+/g, " ")
    .trim()
    .toLowerCase();
  return spaced.charAt(0).toUpperCase() + spaced.slice(1);
}

const cut = (text: string) => (text.length > MAX_VALUE ? `${text.slice(0, MAX_VALUE)}…` : text);

/** A meta value as text: null as "—", objects as JSON, a date-time string flagged as a date. */
export function metaValue(value: unknown): { value: string; date: boolean } {
  if (value === null || value === undefined) return { value: "—", date: false };
  if (typeof value === "string") return { value: cut(value), date: DATE_TIME.test(value) };
  if (typeof value === "number" || typeof value === "boolean") return { value: String(value), date: false };
  try {
    return { value: cut(JSON.stringify(value)), date: false };
  } catch {
    return { value: "—", date: false };
  }
}

export function webhookTone(status: string | null | undefined): WebhookTone {
  return status === "success" || status === "info" || status === "warning" || status === "error"
    ? status
    : "neutral";
}

const LEADING_MARKS = /^(?:\s|\p{Extended_Pictographic}|\u{FE0F}|\u{200D}|ℹ|✅|⚠|❌)+/u;

/** The card built from the older fields: the title is the first **…** span of the text. */
function fromSystem(message: Message): WebhookCard {
  const text = message.content?.text ?? "";
  const span = /\*\*(.+?)\*\*/s.exec(text);
  const rest = span ? text.slice(0, span.index) + text.slice(span.index + span[0].length) : text;
  const system = message.system;
  return {
    title: span?.[1]?.trim() ?? null,
    message: rest.replace(LEADING_MARKS, "").trim(),
    source: system?.webhook_source ?? null,
    event: system?.webhook_event ?? null,
    type: system?.webhook_type ?? null,
    status: system?.webhook_status ?? null,
    meta: null,
    timestamp: null,
    url: null,
  };
}

export function webhookView(message: Message): WebhookView {
  const card = message.content?.webhook ?? fromSystem(message);
  const fields: WebhookField[] = [];
  const fixed = (label: string, value: string | null | undefined, date = false) => {
    if (value) fields.push({ label, fixed: true, value: cut(value), date });
  };
  fixed("chat_webhook.source", card.source);
  fixed("chat_webhook.event", card.event);
  if (card.type !== "unknown") fixed("chat_webhook.type", card.type);
  const meta = card.meta && typeof card.meta === "object" ? Object.entries(card.meta) : [];
  for (const [key, raw] of meta.filter(([key]) => !SKIPPED_META.has(key)).slice(0, MAX_META)) {
    const shown = metaValue(raw);
    fields.push({ label: cut(metaLabel(key)), fixed: false, ...shown });
  }
  fixed("chat_webhook.time", card.timestamp, true);
  const webhookId = message.content?.webhook_id;
  return {
    title: card.title ? cut(card.title) : null,
    message: card.message ?? message.content?.text ?? "",
    tone: webhookTone(card.status),
    fields,
    link: card.url ? safeHref(card.url) : null,
    webhookId: webhookId === null || webhookId === undefined ? null : String(webhookId),
  };
}
