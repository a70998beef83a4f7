/**
 * The chat records as the API delivers them, one schema each, parsed at the boundary.
 * Every schema keeps fields it does not name; only the fields the client reads are checked.
 * Ids are compared by value (`sameId`), as answers and push payloads disagree on their type.
 */
import { z } from "zod";

const id = z.union([z.number(), z.string()]);
const nullableText = z.string().nullish();

export const authorSchema = z.looseObject({
  id,
  name: nullableText,
  email: nullableText,
  profile_picture: nullableText,
  color_icon_enterprise: z.looseObject({ color: nullableText, letter: nullableText }).nullish(),
});
export type Author = z.infer<typeof authorSchema>;

export const mediaSchema = z.looseObject({
  id: id.nullish(),
  uuid: nullableText,
  type: nullableText,
  name: nullableText,
  size: z.number().nullish(),
  url: nullableText,
  path: nullableText,
  full_url: nullableText,
  file: z.unknown().optional(),
  _queued: z.boolean().optional(),
  _progress: z.number().optional(),
  _done: z.boolean().optional(),
});
export type Media = z.infer<typeof mediaSchema>;

const reactionUserSchema = z.looseObject({ id, name: nullableText });
export const reactionsSchema = z.record(z.string(), z.array(reactionUserSchema));
export type Reactions = z.infer<typeof reactionsSchema>;

/** A text field of a webhook's card: anything that is not text reads as absent. */
const cardText = z.string().nullish().catch(null);

/** The card of a webhook message, as an outside service posted it (every field may be missing). */
export const webhookCardSchema = z.looseObject({
  source: cardText,
  event: cardText,
  type: cardText,
  status: cardText,
  title: cardText,
  message: cardText,
  meta: z.record(z.string(), z.unknown()).nullish().catch(null),
  timestamp: cardText,
  url: cardText,
});
export type WebhookCard = z.infer<typeof webhookCardSchema>;

export const messageSchema = z.looseObject({
  id,
  chat_id: id.nullish(),
  content: z
    .looseObject({
      text: nullableText,
      medias: z.array(mediaSchema).nullish(),
      audio: z.looseObject({ url: nullableText, duration: z.number().nullish() }).nullish(),
      webhook: webhookCardSchema.nullish().catch(null),
      webhook_id: id.nullish().catch(null),
    })
    .nullish(),
  author: authorSchema.nullish(),
  parent: z
    .looseObject({
      id,
      text: nullableText,
      author: authorSchema.nullish(),
      deleted_at: nullableText,
    })
    .nullish(),
  sent_at: z.string(),
  edited_at: nullableText,
  deleted_at: nullableText,
  reactions: z.union([reactionsSchema, z.array(z.never())]).nullish(),
  system: z
    .looseObject({
      kind: nullableText,
      target: z.looseObject({ name: nullableText }).nullish(),
      new_value: nullableText,
      webhook_source: cardText,
      webhook_event: cardText,
      webhook_type: cardText,
      webhook_status: cardText,
    })
    .nullish(),
  forwarded_from: z
    .looseObject({
      chat: z.looseObject({ name: nullableText }).nullish(),
      author: authorSchema.nullish(),
      text: nullableText,
      medias: z.array(mediaSchema).nullish(),
    })
    .nullish(),
  scheduled_at: nullableText,
  schedule_status: nullableText,
  _pending: z.boolean().optional(),
});
export type Message = z.infer<typeof messageSchema>;

export const chatSchema = z.looseObject({
  id,
  kind: z.string(),
  name: z
    .string()
    .nullish()
    .transform((value) => value ?? ""),
  description: nullableText,
  unread_messages: z.number().nullish(),
  manually_unread: z.boolean().nullish(),
  last_message: messageSchema.nullish(),
  ws_channel: z.looseObject({ name: z.string() }).nullish(),
  avatar: z
    .looseObject({
      kind: nullableText,
      color: nullableText,
      photo: nullableText,
      profile_picture: nullableText,
      letter: nullableText,
    })
    .nullish(),
  is_favorite: z.boolean().nullish(),
  status: nullableText,
  members_count: z.number().nullish(),
  is_shared: z.boolean().nullish(),
  enterprises: z.array(z.unknown()).nullish(),
  is_blocked: z.boolean().nullish(),
  notification_level: nullableText,
  contact_user_id: id.nullish(),
  can_manage: z.boolean().nullish(),
});
export type Chat = z.infer<typeof chatSchema>;

export const participantSchema = z.looseObject({
  user: z
    .looseObject({ id, name: nullableText, email: nullableText, photo: nullableText, status: nullableText })
    .nullish(),
  role: nullableText,
  color: nullableText,
  letter: nullableText,
});
export type Participant = z.infer<typeof participantSchema>;

export const chatDetailSchema = chatSchema.extend({
  participants: z.array(participantSchema).nullish(),
  settings: z
    .looseObject({ visibility: nullableText, only_admins_can_post: z.boolean().nullish() })
    .nullish(),
  environment_id: id.nullish(),
});
export type ChatDetail = z.infer<typeof chatDetailSchema>;

/** A list of chats where broken entries are dropped instead of failing the whole answer. */
const chatList = z
  .array(z.unknown())
  .nullish()
  .transform((items) =>
    (items ?? []).flatMap((item) => {
      const parsed = chatSchema.safeParse(item);
      return parsed.success ? [parsed.data] : [];
    }),
  );

export const chatListSchema = z.looseObject({
  favorites: z
    .union([
      chatList,
      z.looseObject({
        directs: chatList,
        environments: chatList,
        channel: chatList,
        connections: chatList.optional(),
      }),
    ])
    .nullish(),
  channel: chatList,
  environments: chatList,
  directs: chatList,
  connections: chatList,
  chats_style: z
    .looseObject({ sort: z.record(z.string(), z.record(z.string(), z.number())).nullish() })
    .nullish(),
});
export type ChatList = z.infer<typeof chatListSchema>;

/** A page of one directories tab. */
export const directoryPageSchema = z.looseObject({
  current_page: z.number(),
  last_page: z.number(),
  total: z.number().nullish(),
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
