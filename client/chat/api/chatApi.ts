/** The chat endpoints: thin typed functions over the API client, each returning parsed data. */
import { mainApi } from "@/core/api/instances";
import { apiPath, id } from "@/workspaces/api/path";
import {
  chatDetailSchema,
  chatListSchema,
  directoryPageSchema,
  linkPreviewSchema,
  messagePageSchema,
  messageSchema,
  reactionsSchema,
  type ChatList,
  type LinkPreview,
  type Message,
} from "../model/records";
import { z } from "zod/mini";

const dataOf = <T>(schema: z.ZodMiniType<T>, body: unknown): T =>
  schema.parse((body as { data?: unknown } | null)?.data);

export interface SendContent {
  text?: string;
  medias?: File[];
  parent_id?: string | number | null;
  mentions?: (string | number)[];
  /** A recording sent as the message's audio, with its length in whole seconds. */
  audio?: { file: File; duration: number } | undefined;
}

export const chatApi = {
  listChats: async (): Promise<ChatList> => dataOf(chatListSchema, (await mainApi.get("/chats")).data),
  listDirectories: async (): Promise<ChatList> =>
    dataOf(chatListSchema, (await mainApi.get("/chats/directories")).data),
  /** One tab of the directories page, searched by name and paged. */
  listDirectory: async (variant: string, search: string, page: number) =>
    dataOf(
      directoryPageSchema,
      (await mainApi.get("/chats/directories", { params: { variant, search: search || undefined, page } }))
        .data,
    ),
  getChat: async (chatId: string | number, enterpriseUuid?: string) =>
    dataOf(
      chatDetailSchema,
      (
        await mainApi.get(
          apiPath`/chats/${id(chatId)}`,
          enterpriseUuid ? { headers: { "X-Enterprise-Id": enterpriseUuid } } : {},
        )
      ).data,
    ),
  listChatMessages: async (chatId: string | number, page: number) =>
    dataOf(
      z.looseObject({ paginate: messagePageSchema }),
      (await mainApi.get(apiPath`/chats/${id(chatId)}/messages`, { params: { page } })).data,
    ).paginate,
  /** The page that holds a message of the chat (404 when the chat has no such message). */
  listMessagesAround: async (chatId: string | number, messageId: string | number) =>
    dataOf(
      z.looseObject({ paginate: messagePageSchema }),
      (await mainApi.get(apiPath`/chats/${id(chatId)}/messages`, { params: { around: messageId } })).data,
    ).paginate,
  /** The messages right after one of the chat, oldest first (the newer side of a view opened on an old message). */
  listMessagesAfter: async (chatId: string | number, messageId: string | number) =>
    dataOf(
      z.looseObject({ paginate: messagePageSchema }),
      (await mainApi.get(apiPath`/chats/${id(chatId)}/messages`, { params: { after: messageId } })).data,
    ).paginate,
  sendMessage: async (
    chatId: string | number,
    content: SendContent,
    onProgress?: (fraction: number) => void,
  ): Promise<Message> => {
    const form = new FormData();
    if (content.text) form.append("content[text]", content.text);
    for (const file of content.medias ?? []) form.append("content[medias][]", file, file.name);
    for (const mention of content.mentions ?? []) form.append("content[mentions][]", String(mention));
    if (content.audio) {
      form.append("content[audio]", content.audio.file, content.audio.file.name);
      form.append("content[audio_duration]", String(content.audio.duration));
    }
    if (content.parent_id !== undefined && content.parent_id !== null)
      form.append("parent_id", String(content.parent_id));
    const answer = await mainApi.post(apiPath`/chats/${id(chatId)}/messages`, form, {
      ...(onProgress
        ? { onUploadProgress: ({ loaded, total }) => onProgress(total > 0 ? loaded / total : 0) }
        : {}),
    });
    return dataOf(messageSchema, answer.data);
  },
  toggleFavorite: (chatId: string | number) => mainApi.post(apiPath`/chats/${id(chatId)}/favorite`),
  toggleList: async (chatId: string | number) =>
    dataOf(
      z.looseObject({ action: z.string() }),
      (await mainApi.post(apiPath`/chats/${id(chatId)}/toggle-list`)).data,
    ).action,
  markAsRead: async (chatId: string | number, messageId: string | number) =>
    dataOf(
      z.looseObject({
        chats: z.array(
          z.looseObject({
            id: z.union([z.number(), z.string()]),
            unread_messages: z.nullish(z.number()),
            last_message: z.nullish(messageSchema),
          }),
        ),
      }),
      (await mainApi.post(apiPath`/chats/${id(chatId)}/messages/read`, { message_id: messageId })).data,
    ),
  markAsUnreadFrom: async (chatId: string | number, messageId: string | number) =>
    dataOf(
      z.looseObject({ unread_messages: z.number(), manually_unread: z.nullish(z.boolean()) }),
      (await mainApi.post(apiPath`/chats/${id(chatId)}/messages/unread-from`, { message_id: messageId }))
        .data,
    ),
  sendTyping: (chatId: string | number, isTyping: boolean) =>
    mainApi.post(apiPath`/chats/${id(chatId)}/typing`, { is_typing: isTyping }),
  deleteMessage: (messageId: string | number) => mainApi.delete(apiPath`/chats/messages/${id(messageId)}`),
  updateMessage: (messageId: string | number, text: string) =>
    mainApi.put(apiPath`/chats/messages/${id(messageId)}`, { content: { text } }),
  toggleReaction: async (messageId: string | number, emoji: string) =>
    dataOf(
      z.looseObject({ reactions: reactionsSchema }),
      (await mainApi.post(apiPath`/chats/messages/${id(messageId)}/reactions`, { emoji })).data,
    ),
  createDirect: async (userId: string | number) =>
    dataOf(chatDetailSchema, (await mainApi.post("/chats/direct", { user_id: userId })).data),
  updateChatsStyle: (style: unknown) => mainApi.put("/chats/chats-style", { chats_style: style }),
  /** Forwards a message to chats the user is in, with an optional comment and files; the new messages. */
  forwardMessage: async (
    messageId: string | number,
    chatIds: readonly (string | number)[],
    comment: { text?: string; medias?: File[] } = {},
  ): Promise<Message[]> => {
    const form = new FormData();
    for (const chat of chatIds) form.append("chat_ids[]", String(chat));
    if (comment.text) form.append("content[text]", comment.text);
    for (const file of comment.medias ?? []) form.append("content[medias][]", file, file.name);
    return dataOf(
      z.array(messageSchema),
      (await mainApi.post(apiPath`/chats/messages/${id(messageId)}/forward`, form)).data,
    );
  },
  /** The chat of an environment, for the panel beside its board (404 when it has none). */
  getEnvironmentChat: async (environmentId: string | number) =>
    dataOf(chatDetailSchema, (await mainApi.get(apiPath`/environment/${id(environmentId)}/chat`)).data),
  /** The preview of a web page; the answer is the record itself (no `data` wrapper). */
  linkPreview: async (url: string, signal?: AbortSignal): Promise<LinkPreview> =>
    linkPreviewSchema.parse((await mainApi.get("/link-preview", { params: { url }, signal })).data),
};
