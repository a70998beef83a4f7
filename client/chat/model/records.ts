/**
 * The chat records as the API delivers them, one schema each, parsed at the boundary.
 * Every schema keeps fields it does not name; only the fields the client reads are checked.
 * Ids are compared by value (`sameId`), as answers and push payloads disagree on their type.
 */
import { z } from "zod/mini";

const id = z.union([z.number(), z.string()]);
const nullableText = z.nullish(z.string());

export const authorSchema = z.looseObject({
  id,
  name: nullableText,
  email: nullableText,
  profile_picture: nullableText,
  color_icon_enterprise: z.nullish(z.looseObject({ color: nullableText, letter: nullableText })),
});
export type Author = z.infer<typeof authorSchema>;

export const mediaSchema = z.looseObject({
  id: z.nullish(id),
  uuid: nullableText,
  type: nullableText,
  name: nullableText,
  size: z.nullish(z.number()),
  url: nullableText,
  path: nullableText,
  full_url: nullableText,
  file: z.optional(z.unknown()),
  _queued: z.optional(z.boolean()),
  _progress: z.optional(z.number()),
  _done: z.optional(z.boolean()),
});
export type Media = z.infer<typeof mediaSchema>;

const reactionUserSchema = z.looseObject({ id, name: nullableText });
export const reactionsSchema = z.record(z.string(), z.array(reactionUserSchema));
export type Reactions = z.infer<typeof reactionsSchema>;

/** A text field of a webhook's card: anything that is not text reads as absent. */
const cardText = z.catch(z.nullish(z.string()), null);

/** The card of a webhook message, as an outside service posted it (every field may be missing). */
export const webhookCardSchema = z.looseObject({
  source: cardText,
  event: cardText,
  type: cardText,
  status: cardText,
  title: cardText,
  message: cardText,
  meta: z.catch(z.nullish(z.record(z.string(), z.unknown())), null),
  timestamp: cardText,
  url: cardText,
});
export type WebhookCard = z.infer<typeof webhookCardSchema>;

export const messageSchema = z.looseObject({
  id,
  chat_id: z.nullish(id),
  content: z.nullish(
    z.looseObject({
      text: nullableText,
      medias: z.nullish(z.array(mediaSchema)),
      audio: z.nullish(z.looseObject({ url: nullableText, duration: z.nullish(z.number()) })),
      webhook: z.catch(z.nullish(webhookCardSchema), null),
      webhook_id: z.catch(z.nullish(id), null),
    }),
  ),
  author: z.nullish(authorSchema),
  parent: z.nullish(
    z.looseObject({
      id,
      text: nullableText,
      author: z.nullish(authorSchema),
      deleted_at: nullableText,
    }),
  ),
  sent_at: z.string(),
  edited_at: nullableText,
  deleted_at: nullableText,
  reactions: z.nullish(z.union([reactionsSchema, z.array(z.never())])),
  system: z.nullish(
    z.looseObject({
      kind: nullableText,
      target: z.nullish(z.looseObject({ name: nullableText })),
      new_value: nullableText,
      webhook_source: cardText,
      webhook_event: cardText,
      webhook_type: cardText,
      webhook_status: cardText,
    }),
  ),
  forwarded_from: z.nullish(
    z.looseObject({
      chat: z.nullish(z.looseObject({ name: nullableText })),
      author: z.nullish(authorSchema),
      text: nullableText,
      medias: z.nullish(z.array(mediaSchema)),
    }),
  ),
  scheduled_at: nullableText,
  schedule_status: nullableText,
  _pending: z.optional(z.boolean()),
});
export type Message = z.infer<typeof messageSchema>;

export const chatSchema = z.looseObject({
  id,
  kind: z.string(),
  name: z.pipe(
    z.nullish(z.string()),
    z.transform((value) => value ?? ""),
  ),
  description: nullableText,
  unread_messages: z.nullish(z.number()),
  manually_unread: z.nullish(z.boolean()),
  last_message: z.nullish(messageSchema),
  ws_channel: z.nullish(z.looseObject({ name: z.string() })),
  avatar: z.nullish(
    z.looseObject({
      kind: nullableText,
      color: nullableText,
      photo: nullableText,
      profile_picture: nullableText,
      letter: nullableText,
    }),
  ),
  is_favorite: z.nullish(z.boolean()),
  status: nullableText,
  members_count: z.nullish(z.number()),
  is_shared: z.nullish(z.boolean()),
  enterprises: z.nullish(z.array(z.unknown())),
  is_blocked: z.nullish(z.boolean()),
  notification_level: nullableText,
  contact_user_id: z.nullish(id),
  can_manage: z.nullish(z.boolean()),
});
export type Chat = z.infer<typeof chatSchema>;

export const participantSchema = z.looseObject({
  user: z.nullish(
    z.looseObject({ id, name: nullableText, email: nullableText, photo: nullableText, status: nullableText }),
  ),
  role: nullableText,
  color: nullableText,
  letter: nullableText,
});
export type Participant = z.infer<typeof participantSchema>;

export const chatDetailSchema = z.extend(chatSchema, {
  participants: z.nullish(z.array(participantSchema)),
  settings: z.nullish(
    z.looseObject({ visibility: nullableText, only_admins_can_post: z.nullish(z.boolean()) }),
  ),
  environment_id: z.nullish(id),
});
export type ChatDetail = z.infer<typeof chatDetailSchema>;

/** A list of chats where broken entries are dropped instead of failing the whole answer. */
const chatList = z.pipe(
  z.nullish(z.array(z.unknown())),
  z.transform((items) =>
    (items ?? []).flatMap((item) => {
      const parsed = chatSchema.safeParse(item);
      return parsed.success ? [parsed.data] : [];
    }),
  ),
);

export const chatListSchema = z.looseObject({
  favorites: z.nullish(
    z.union([
      chatList,
      z.looseObject({
        directs: chatList,
        environments: chatList,
        channel: chatList,
        connections: z.optional(chatList),
      }),
    ]),
  ),
  channel: chatList,
  environments: chatList,
  directs: chatList,
  connections: chatList,
  chats_style: z.nullish(
    z.looseObject({ sort: z.nullish(z.record(z.string(), z.record(z.string(), z.number()))) }),
  ),
});
export type ChatList = z.infer<typeof chatListSchema>;

/** A page of one directories tab. */
export const directoryPageSchema = z.looseObject({
  current_page: z.number(),
  last_page: z.number(),
  total: z.nullish(z.number()),
  data: chatList,
});

export const messagePageSchema = z.looseObject({
  current_page: z.number(),
  last_page: z.number(),
  data: z.array(messageSchema),
});
export type MessagePage = z.infer<typeof messagePageSchema>;

export const sameId = (a: string | number | null | undefined, b: string | number | null | undefined) =>
  a !== null && a !== undefined && b !== null && b !== undefined && String(a) === String(b);

/** A colour from the server used only when it is a hex colour (anything else falls back to the default). */
export const hexColour = (value: string | null | undefined): string | null =>
  typeof value === "string" && /^#[0-9a-f]{3,8}$/i.test(value) ? value : null;

/** What GET /link-preview tells of a web page; every field may be empty. */
export const linkPreviewSchema = z.looseObject({
  url: nullableText,
  title: nullableText,
  description: nullableText,
  image: nullableText,
  favicon: nullableText,
  siteName: nullableText,
});
export type LinkPreview = z.infer<typeof linkPreviewSchema>;
