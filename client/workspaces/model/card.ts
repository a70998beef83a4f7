/** Card-level rules shared by the workspace views: priority, status, identity, colours. */
import { itemMatches, makeTarget } from "@/core/query/cards";
import { letterColour } from "@/core/shared/avatar";
import { isUuidV1to5 } from "@/core/shared/uuid";

export type Priority = "Urgent" | "High" | "Medium" | "Low";

/** The priority options in their order: stored `name`, translation `key`, colour. */
export const PRIORITY_OPTIONS = [
  { name: "Urgente", key: "Urgent", color: "#6366f1" },
  { name: "Alta", key: "High", color: "#ef4444" },
  { name: "Média", key: "Medium", color: "#eab308" },
  { name: "Baixa", key: "Low", color: "#22c55e" },
] as const;

const PRIORITY_WORDS: Record<string, Priority> = {
  urgente: "Urgent",
  urgent: "Urgent",
  alta: "High",
  high: "High",
  media: "Medium",
  medium: "Medium",
  baixa: "Low",
  low: "Low",
};

const stripAccents = (text: string) => text.normalize("NFD").replace(/[\u0300-\u036f]/g, "");

/** The badge of a stored priority, or null when it shows none. */
export function priorityOf(value: unknown): (typeof PRIORITY_OPTIONS)[number] | null {
  if (typeof value !== "string") return null;
  const key = PRIORITY_WORDS[stripAccents(value.trim().toLowerCase())];
  return key ? (PRIORITY_OPTIONS.find((option) => option.key === key) ?? null) : null;
}

/** An empty priority (cleared) is stored as null. */
export const storedPriority = (value: unknown) =>
  typeof value === "string" && value.trim() !== "" ? value : null;

export type TaskStatus = "pending" | "in_progress" | "completed";

export const STATUS_STYLE: Record<TaskStatus, { key: string; color: string }> = {
  // dark enough for the badge's white text to read (4.5:1 or more)
  pending: { key: "pending_item", color: "#4b5563" },
  in_progress: { key: "in_progress", color: "#1d4ed8" },
  completed: { key: "completed_text", color: "#15803d" },
};

const isSet = (value: unknown) => value !== null && value !== undefined && value !== "";

/** Completed with a conclusion date, in progress with a progress date, else pending. */
export function taskStatus(card: { date_conclusion?: unknown; progress?: unknown }): TaskStatus {
  if (isSet(card.date_conclusion)) return "completed";
  if (isSet(card.progress)) return "in_progress";
  return "pending";
}

/** A card uuid: a strict RFC 4122 uuid (anything else never reaches a request path). */
export const isCardUuid = (value: unknown): value is string => isUuidV1to5(value);

/** The identifiers a board item (or a bare card) may carry. */
export interface ItemIdentity {
  id?: unknown;
  uuid?: unknown;
  card_id?: unknown;
  card_pivot_id?: unknown;
  client_key?: unknown;
  card?: { id?: unknown; uuid?: unknown } | null;
}

/** A card the server has not created yet: uuid "temp-…" or a fractional id. */
export function isTemporaryCard(item: ItemIdentity): boolean {
  const inner = item.card ?? item;
  for (const uuid of [item.uuid, inner.uuid])
    if (typeof uuid === "string" && uuid.startsWith("temp-")) return true;
  for (const id of [item.card_id, item.card_pivot_id, inner.id]) {
    if (typeof id === "number" && !Number.isInteger(id)) return true;
    if (typeof id === "string" && id.includes(".")) return true;
  }
  return false;
}

/** A positive integer id usable in a request, else null. */
export function requestId(value: unknown): number | null {
  const n = typeof value === "string" && value.trim() !== "" ? Number(value) : value;
  return typeof n === "number" && Number.isInteger(n) && n > 0 ? n : null;
}

/** The id of a board item for comparisons: `card_id`, else `id`, else `card.id`. */
export function boardItemId(item: ItemIdentity): string | null {
  for (const value of [item.card_id, item.id, item.card?.id]) {
    if ((typeof value === "number" || typeof value === "string") && String(value).trim() !== "")
      return String(value);
  }
  return null;
}

export const matchesCard = (item: unknown, cardId: unknown, cardUuid?: unknown) =>
  itemMatches(item, makeTarget(cardId, cardUuid));

const IDENTITY_KEYS: [string, (item: ItemIdentity) => unknown][] = [
  ["pivot", (item) => item.card_pivot_id],
  ["card", (item) => item.card_id],
  ["card", (item) => item.card?.id],
  ["uuid", (item) => item.card?.uuid],
  ["clientKey", (item) => item.client_key],
];

/** Every key a board item is known by ("pivot:…", "card:…", "uuid:…", "clientKey:…"). */
export function itemKeys(item: ItemIdentity): string[] {
  const keys: string[] = [];
  for (const [prefix, read] of IDENTITY_KEYS) {
    const value = read(item);
    if (typeof value !== "number" && typeof value !== "string") continue;
    const text = String(value).trim();
    if (text === "" || text === "undefined" || text === "null") continue;
    const key = `${prefix}:${text}`;
    if (!keys.includes(key)) keys.push(key);
  }
  return keys;
}

/** The list without later items that share a key with an earlier one. */
export function dedupeItems<T extends ItemIdentity>(items: T[]): T[] {
  const seen = new Set<string>();
  return items.filter((item) => {
    const keys = itemKeys(item);
    if (keys.some((key) => seen.has(key))) return false;
    for (const key of keys) seen.add(key);
    return true;
  });
}

/** The colour of a column: its own, else the letter colour of its name ("A" when unnamed). */
export function columnColour(column: { color?: unknown; name?: unknown }): string {
  const color = typeof column.color === "string" ? column.color.trim().toLowerCase() : "";
  const own = color === "#ffffff" || color === "#fff" ? null : safeHex(color);
  if (own) return own;
  const name = typeof column.name === "string" && column.name.trim() !== "" ? column.name : "A";
  return letterColour(name);
}

/** A hex colour (3 digits expanded to 6) or null; the only colours put into styles. */
export function safeHex(value: unknown): string | null {
  if (typeof value !== "string") return null;
  const text = value.trim();
  if (/^#[0-9a-f]{6}$/i.test(text)) return text;
  const short = /^#([0-9a-f])([0-9a-f])([0-9a-f])$/i.exec(text);
  return short ? `#${short[1]}${short[1]}${short[2]}${short[2]}${short[3]}${short[3]}` : null;
}

/** An http(s) or data:image URL, else null (nothing else is loaded as an image). */
export function safeImageUrl(value: unknown): string | null {
  if (typeof value !== "string") return null;
  const text = value.trim();
  if (/^data:image\//i.test(text) || /^blob:/i.test(text)) return text;
  try {
    const url = new URL(text, window.location.origin);
    return url.protocol === "http:" || url.protocol === "https:" ? url.href : null;
  } catch {
    return null;
  }
}

/** A text or number field as text; anything else is "". */
export const textOf = (value: unknown): string =>
  typeof value === "string" ? value : typeof value === "number" ? String(value) : "";
