/**
 * Rearranging the chat sidebar by drag and drop: where a dropped chat may go, the section's
 * new order, whether the chat's favourite flag flips, and the stored arrangement and cached
 * list that follow from it. Pure functions over ids; the sidebar applies the result.
 */
import type { Chat, ChatList } from "../model/records";
import { sectionOf, type SectionId } from "./sections";

/** The section a chat returns to when it is not a favourite. */
export const homeSection = (chat: Chat): SectionId => sectionOf({ ...chat, is_favorite: false });

export interface DropTarget {
  section: SectionId;
  /** The chat dropped on, or null for the section's empty space (the end of the list). */
  overId: string | null;
  /** The dragged chat's vertical centre was below the target's centre. */
  after: boolean;
}

export interface DropPlan {
  section: SectionId;
  order: string[];
  toggleFavorite: boolean;
}

/**
 * The outcome of dropping `chat` on `target`, given the sections as lists of ids when the drag
 * started; null when the chat may not go there (another kind's section) or nothing changes.
 */
export function planDrop(
  sections: Readonly<Record<SectionId, readonly string[]>>,
  chat: Chat,
  target: DropTarget,
): DropPlan | null {
  const id = String(chat.id);
  const home = homeSection(chat);
  if (target.section !== "favorites" && target.section !== home) return null;
  const before = sections[target.section];
  const rest = before.filter((entry) => entry !== id);
  let index = rest.length;
  if (target.overId !== null && target.overId !== id) {
    const at = rest.indexOf(target.overId);
    if (at >= 0) index = target.after ? at + 1 : at;
  } else if (target.overId === id) {
    index = Math.max(0, before.indexOf(id));
  }
  const order = [...rest.slice(0, index), id, ...rest.slice(index)];
  const toggleFavorite = (target.section === "favorites") !== Boolean(chat.is_favorite);
  if (!toggleFavorite && order.length === before.length && order.every((entry, i) => entry === before[i]))
    return null;
  return { section: target.section, order, toggleFavorite };
}

/** A section's order as stored: chat id → index, each id once (its first place). */
export function sortMap(order: readonly string[]): Record<string, number> {
  const map: Record<string, number> = {};
  let index = 0;
  for (const id of order) {
    if (id in map) continue;
    map[id] = index;
    index += 1;
  }
  return map;
}

type Style = NonNullable<ChatList["chats_style"]>;

/** The stored arrangement with one section's order replaced; other sections and fields are kept. */
export function withSectionOrder(
  style: ChatList["chats_style"],
  section: SectionId,
  order: readonly string[],
): Style {
  const base: Style = style ?? {};
  return { ...base, sort: { ...(base.sort ?? {}), [section]: sortMap(order) } };
}

const HOME_LIST: Record<
  Exclude<SectionId, "favorites">,
  "directs" | "environments" | "channel" | "connections"
> = {
  directs: "directs",
  environments: "environments",
  channel: "channel",
  connections: "connections",
};

/**
 * The cached list answer after a chat entered or left the favourites, so that the store built
 * from it again keeps the new flag. Favourites become the list form.
 */
export function withFavorite(list: ChatList, chat: Chat, isFavorite: boolean): ChatList {
  const id = String(chat.id);
  const favorites = Array.isArray(list.favorites)
    ? list.favorites
    : list.favorites
      ? [
          ...list.favorites.directs,
          ...list.favorites.environments,
          ...list.favorites.channel,
          ...(list.favorites.connections ?? []),
        ]
      : [];
  const others = favorites.filter((entry) => String(entry.id) !== id);
  const home = HOME_LIST[homeSection(chat) as Exclude<SectionId, "favorites">];
  const homeList = list[home].some((entry) => String(entry.id) === id) ? list[home] : [...list[home], chat];
  return isFavorite
    ? { ...list, favorites: [...others, { ...chat, is_favorite: true }] }
    : {
        ...list,
        favorites: others,
        [home]: homeList.map((entry) => (String(entry.id) === id ? { ...entry, is_favorite: false } : entry)),
      };
}
