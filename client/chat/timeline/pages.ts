/**
 * The cached message pages of one chat (`["chat-messages", chatId]`, page 1 the newest, each
 * page oldest first) and the changes that the timeline, the composer and push events make to
 * them. Every helper returns new data and leaves the input untouched.
 */
import type { InfiniteData } from "@tanstack/react-query";
import type { Media, Message, MessagePage } from "../model/records";

export type Pages = InfiniteData<MessagePage>;

export const messagesKey = (chatId: string) => ["chat-messages", chatId] as const;

/**
 * The displayed list: pages from the oldest to the newest. Page numbers move while messages
 * arrive, so two pages fetched at different times may share a message: it is shown once.
 */
export function flatten(pages: Pages | undefined): Message[] {
  if (!pages) return [];
  const out: Message[] = [];
  const seen = new Set<string>();
  for (const page of [...pages.pages].reverse())
    for (const message of page.data) {
      const id = String(message.id);
      if (seen.has(id)) continue;
      seen.add(id);
      out.push(message);
    }
  return out;
}

/**
 * Whether the cache holds the chat's newest page. A view opened around an old message holds
 * a window of older pages instead: new messages are not added there, they come with the
 * newer pages when the reader gets to them.
 */
export const holdsNewest = (pages: Pages | undefined) => !pages || (pages.pages[0]?.current_page ?? 1) <= 1;

/** The cache of a view opened on the page that holds one message (the `around` answer). */
export const windowAt = (page: MessagePage): Pages => ({ pages: [page], pageParams: [page.current_page] });

export function findMessage(pages: Pages | undefined, id: string): Message | undefined {
  for (const page of pages?.pages ?? [])
    for (const message of page.data) if (String(message.id) === id) return message;
  return undefined;
}

export function patchMessage(
  pages: Pages | undefined,
  id: string,
  patch: Partial<Message>,
): Pages | undefined {
  if (!pages) return pages;
  const next = pages.pages.map((page) => {
    if (!page.data.some((message) => String(message.id) === id)) return page;
    return {
      ...page,
      data: page.data.map((message) => (String(message.id) === id ? { ...message, ...patch } : message)),
    };
  });
  return next.some((page, index) => page !== pages.pages[index]) ? { ...pages, pages: next } : pages;
}

/**
 * The page numbers still to load so that the cache reaches `target` (pages are loaded from 1
 * without gaps), or none when it is already there.
 */
export function pagesUpTo(pages: Pages | undefined, target: number): number[] {
  const loaded = pages?.pages.length ?? 0;
  const out: number[] = [];
  for (let page = loaded + 1; page <= target; page += 1) out.push(page);
  return out;
}

/** The cache with older pages added after the ones it holds, in page order, skipping any it has. */
export function appendPages(pages: Pages | undefined, extra: readonly MessagePage[]): Pages | undefined {
  if (!pages) return pages;
  const have = new Set(pages.pageParams.map(Number));
  const added = [...extra]
    .filter((page) => !have.has(page.current_page))
    .sort((a, b) => a.current_page - b.current_page);
  const next = [...pages.pages];
  const params = [...pages.pageParams];
  for (const page of added) {
    if (page.current_page !== next.length + 1) break;
    next.push(page);
    params.push(page.current_page);
  }
  return next.length === pages.pages.length ? pages : { pages: next, pageParams: params };
}

/**
 * Adds a message at the end of page 1 unless a message with that id is already there, or the
 * cache holds a window of older pages.
 */
export function insertMessage(pages: Pages | undefined, message: Message): Pages | undefined {
  if (!pages || pages.pages.length === 0 || !holdsNewest(pages)) return pages;
  if (findMessage(pages, String(message.id))) return pages;
  const [first, ...rest] = pages.pages;
  if (!first) return pages;
  return { ...pages, pages: [{ ...first, data: [...first.data, message] }, ...rest] };
}

export function removeMessage(pages: Pages | undefined, id: string): Pages | undefined {
  if (!pages) return pages;
  return {
    ...pages,
    pages: pages.pages.map((page) => ({
      ...page,
      data: page.data.filter((message) => String(message.id) !== id),
    })),
  };
}

const mediaCount = (message: Message) => message.content?.medias?.length ?? 0;
const hasAudio = (message: Message) => Boolean(message.content?.audio?.url);

/** Keeps the local object address of each media item the optimistic copy showed, so images do not reload. */
function keepLocalMedia(server: Message, pending: Message): Message {
  const local = pending.content?.medias ?? [];
  const medias = server.content?.medias;
  if (!medias || medias.length === 0) return server;
  return {
    ...server,
    content: {
      ...server.content,
      medias: medias.map((media: Media, i) => {
        const url = local[i]?.url;
        return typeof url === "string" && url.startsWith("blob:") ? { ...media, url } : media;
      }),
    },
  };
}

/**
 * Puts the server's copy of one's own message in place of the first pending message of that
 * author with the same text, the same number of media items and the same presence of audio.
 * Returns null when no pending message matches.
 */
export function reconcileEcho(pages: Pages | undefined, echo: Message): Pages | undefined | null {
  if (!pages) return null;
  const text = echo.content?.text ?? "";
  for (const [p, page] of pages.pages.entries()) {
    const index = page.data.findIndex(
      (message) =>
        message._pending === true &&
        String(message.author?.id) === String(echo.author?.id) &&
        (message.content?.text ?? "") === text &&
        mediaCount(message) === mediaCount(echo) &&
        hasAudio(message) === hasAudio(echo),
    );
    if (index < 0) continue;
    const data = [...page.data];
    const pending = data[index];
    if (!pending) continue;
    data[index] = keepLocalMedia(echo, pending);
    const next = [...pages.pages];
    next[p] = { ...page, data };
    return { ...pages, pages: next };
  }
  return null;
}

/** The send's answer replaces its optimistic message (unless the echo already put it there). */
export function settleSend(pages: Pages | undefined, tempId: string, server: Message): Pages | undefined {
  if (!pages) return pages;
  const pending = findMessage(pages, tempId);
  if (findMessage(pages, String(server.id))) return removeMessage(pages, tempId);
  if (!pending) return insertMessage(pages, server);
  return {
    ...pages,
    pages: pages.pages.map((page) => ({
      ...page,
      data: page.data.map((message) =>
        String(message.id) === tempId ? keepLocalMedia(server, pending) : message,
      ),
    })),
  };
}

/** Upload progress of each attachment, weighted by size, from the fraction of the whole body sent. */
export function mediaProgress(sizes: readonly number[], fraction: number) {
  const weights = sizes.map((size) => Math.max(1, size));
  const total = weights.reduce((sum, w) => sum + w, 0);
  const loaded = fraction * total;
  let before = 0;
  return weights.map((weight) => {
    const own = loaded - before;
    before += weight;
    const progress = Math.min(100, Math.max(0, Math.round((own / weight) * 100)));
    return { _progress: progress, _queued: own <= 0, _done: progress >= 100 };
  });
}

/** Reactions after the user toggled one emoji. */
export function toggleReaction(
  reactions: Record<string, { id: string | number; name?: string | null }[]>,
  emoji: string,
  user: { id: string | number; name: string },
) {
  const list = reactions[emoji] ?? [];
  const mine = list.some((entry) => String(entry.id) === String(user.id));
  const rest = mine
    ? list.filter((entry) => String(entry.id) !== String(user.id))
    : [...list, { id: user.id, name: user.name }];
  const next: typeof reactions = {};
  for (const [key, value] of Object.entries(reactions)) {
    if (key !== emoji) next[key] = value;
    else if (rest.length > 0) next[key] = rest;
  }
  if (!(emoji in reactions) && rest.length > 0) next[emoji] = rest;
  return next;
}

/** The names of a reaction's tooltip ("Você" for the current user). */
export function reactionNames(names: readonly string[]): string {
  if (names.length <= 1) return names[0] ?? "";
  if (names.length === 2) return `${names[0]} e ${names[1]}`;
  if (names.length <= 5) return `${names.slice(0, -1).join(", ")} e ${names[names.length - 1]}`;
  return `${names.slice(0, 4).join(", ")} e mais ${names.length - 4}`;
}
