/**
 * The chats a message may be forwarded to, as the forward dialog lists them: matched by name
 * (case and accents ignored), grouped as direct chats, channels (the enterprise chat with
 * them) and environments, each group in name order; empty groups left out.
 */
import type { Chat } from "../model/records";

export type TargetGroup = "directs" | "channels" | "environments";
export const TARGET_GROUPS: readonly TargetGroup[] = ["directs", "channels", "environments"];

const fold = (text: string) =>
  text
    .normalize("NFD")
    .replace(/\p{M}/gu, "")
    .toLocaleLowerCase("pt-BR");

const collator = new Intl.Collator("pt-BR", { sensitivity: "base" });

function groupOf(chat: Chat): TargetGroup | null {
  if (chat.kind === "direct") return "directs";
  if (chat.kind === "channel" || chat.kind === "enterprise") return "channels";
  if (chat.kind === "environment") return "environments";
  return null;
}

export function forwardTargets(chats: readonly Chat[], search: string): { group: TargetGroup; chats: Chat[] }[] {
  const query = fold(search.trim());
  const groups = new Map<TargetGroup, Chat[]>();
  for (const chat of chats) {
    const group = groupOf(chat);
    if (group === null || (query !== "" && !fold(chat.name).includes(query))) continue;
    groups.set(group, [...(groups.get(group) ?? []), chat]);
  }
  return TARGET_GROUPS.filter((group) => groups.has(group)).map((group) => ({
    group,
    chats: (groups.get(group) ?? []).sort((a, b) => collator.compare(a.name, b.name)),
  }));
}

/** Rows of the comment field: its line count, between 1 and 4. */
export const commentRows = (text: string) => Math.min(4, Math.max(1, text.split("\n").length));
