/**
 * A task's comments: ["cardComments", cardId] holds the newest page, oldest first, seeded by
 * the task detail and kept live by the board's comment events. The writes put the server's
 * comment into that list at once, since the acting window does not hear its own events.
 */
import { useQuery, type QueryClient } from "@tanstack/react-query";
import { z } from "zod/mini";
import { addFiles } from "@/chat/composer/attachments";
import { patchCardEverywhere } from "@/core/query/board";
import { unwrappedCardApi } from "../api/cardApi";
import { workspaceKeys } from "../api/keys";
import { parseList, parseRecord, userEmbedSchema } from "../model/records";

export const MAX_COMMENT_LENGTH = 10_000;
export const COMMENTS_PAGE = 20;
export const MAX_COMMENT_FILES = 10;
export const MAX_COMMENT_FILE_BYTES = 10 * 1024 * 1024;

/** A file of a comment, served by the server under `url`. */
export const commentFileSchema = z.looseObject({
  id: z.number(),
  uuid: z.nullish(z.string()),
  original_name: z.nullish(z.string()),
  name: z.nullish(z.string()),
  type: z.nullish(z.string()),
  url: z.nullish(z.string()),
  size_bytes: z.nullish(z.number()),
  size: z.nullish(z.number()),
});
export type CommentFile = z.infer<typeof commentFileSchema>;

export const commentSchema = z.looseObject({
  id: z.number(),
  card_id: z.nullish(z.number()),
  comment: z.nullish(z.string()),
  mentions: z.nullish(z.array(z.unknown())),
  user_id: z.nullish(z.number()),
  user: z.nullish(userEmbedSchema),
  created_at: z.nullish(z.string()),
  updated_at: z.nullish(z.string()),
  edited: z.nullish(z.boolean()),
  attachments: z.nullish(z.array(commentFileSchema)),
});
export type Comment = z.infer<typeof commentSchema>;

const pageSchema = z.looseObject({
  data: z.array(z.unknown()),
  next_cursor: z.nullish(z.string()),
});

export interface CommentPage {
  comments: Comment[];
  nextCursor: string | null;
}

export function parseCommentPage(value: unknown): CommentPage {
  const page = parseRecord(pageSchema, "comments", value);
  return { comments: parseList(commentSchema, "comment", page.data), nextCursor: page.next_cursor ?? null };
}

export async function fetchComments(cardId: number, cursor?: string): Promise<CommentPage> {
  return parseCommentPage(await unwrappedCardApi.comments(cardId, { cursor, limit: COMMENTS_PAGE }));
}

export function useCardComments(cardId: number | null, seed: unknown[] | null | undefined) {
  return useQuery({
    queryKey: workspaceKeys.cardComments(cardId ?? 0),
    queryFn: async (): Promise<unknown[]> => (await fetchComments(cardId ?? 0)).comments,
    enabled: cardId !== null && cardId > 0,
    initialData: seed ? () => [...seed] : undefined,
    staleTime: 30_000,
    // pushed comments join the list as they came: one that does not fit is left out
    select: (list: unknown[]) =>
      list.flatMap((entry) => {
        const parsed = commentSchema.safeParse(entry);
        return parsed.success ? [parsed.data] : [];
      }),
  });
}

/** A comment's text and the ids of the people named in it ("@Name" of a known member). */
export function commentBody(text: string, people: readonly { id: number; name: string }[]) {
  const comment = text.trim();
  const mentions = people
    .filter((person) => person.name && comment.includes(`@${person.name}`))
    .map((person) => person.id);
  return { comment, mentions: [...new Set(mentions)] };
}

/** What a comment write sends: its text, the people named, new files and files to take off. */
export interface CommentDraft {
  comment: string;
  mentions: number[];
  files?: readonly File[];
  removeFileIds?: readonly number[];
}

export function commentForm(body: CommentDraft): FormData {
  const form = new FormData();
  form.append("comment", body.comment);
  for (const id of body.mentions) form.append("mentions[]", JSON.stringify({ id }));
  for (const file of body.files ?? []) form.append("attachments[]", file, file.name);
  for (const id of body.removeFileIds ?? []) form.append("delete_attachments[]", String(id));
  return form;
}

/** Files picked for a comment within its limits: 10 MB each, 10 per comment with those it keeps. */
export function addCommentFiles(current: readonly File[], incoming: readonly File[], kept = 0) {
  return addFiles(current, incoming, MAX_COMMENT_FILE_BYTES, Math.max(0, MAX_COMMENT_FILES - kept));
}

const sameId = (entry: unknown, id: number) =>
  typeof entry === "object" && entry !== null && Number((entry as { id?: unknown }).id) === id;

/** Puts a comment into the cached list (replacing the one with its id, else at the end). */
export function upsertComment(client: QueryClient, cardId: number, comment: Comment): boolean {
  let added = false;
  client.setQueryData<unknown[]>(workspaceKeys.cardComments(cardId), (list) => {
    if (!Array.isArray(list)) return list;
    if (list.some((entry) => sameId(entry, comment.id)))
      return list.map((entry) => (sameId(entry, comment.id) ? { ...(entry as object), ...comment } : entry));
    added = true;
    return [...list, comment];
  });
  return added;
}

export function removeComment(client: QueryClient, cardId: number, commentId: number): boolean {
  let removed = false;
  client.setQueryData<unknown[]>(workspaceKeys.cardComments(cardId), (list) => {
    if (!Array.isArray(list)) return list;
    const next = list.filter((entry) => !sameId(entry, commentId));
    removed = next.length !== list.length;
    return next;
  });
  return removed;
}

const step = (by: number) => (card: Record<string, unknown>) => ({
  ...card,
  comments_count: Math.max(0, Number(card.comments_count ?? 0) + by),
});

export async function postComment(client: QueryClient, cardId: number, body: CommentDraft) {
  const answer = (await unwrappedCardApi.createComment(cardId, commentForm(body))) as { comment?: unknown };
  const comment = parseRecord(commentSchema, "comment", answer.comment);
  if (upsertComment(client, cardId, comment)) patchCardEverywhere(client, { id: cardId }, step(1));
  return comment;
}

export async function editComment(
  client: QueryClient,
  cardId: number,
  commentId: number,
  body: CommentDraft,
) {
  const answer = (await unwrappedCardApi.updateComment(commentId, commentForm(body))) as {
    comment?: unknown;
  };
  const comment = parseRecord(commentSchema, "comment", answer.comment);
  upsertComment(client, cardId, comment);
  return comment;
}

export async function deleteComment(client: QueryClient, cardId: number, commentId: number) {
  await unwrappedCardApi.deleteComment(commentId);
  if (removeComment(client, cardId, commentId)) patchCardEverywhere(client, { id: cardId }, step(-1));
}
