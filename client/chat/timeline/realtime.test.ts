import { QueryClient } from "@tanstack/react-query";
import { describe, expect, it } from "vitest";
import type { Message } from "../model/records";
import { flatten, messagesKey, type Pages } from "./pages";
import { chatEventHandlers } from "./realtime";

const message = (
  id: string | number,
  author: number,
  text: string,
  extra: Partial<Message> = {},
): Message => ({
  id,
  chat_id: 7,
  author: { id: author, name: `u${author}` },
  sent_at: "2026-01-15T12:00:00Z",
  content: { text },
  ...extra,
});

function setup(held: Message[]) {
  const client = new QueryClient();
  client.setQueryData<Pages>(messagesKey("7"), {
    pages: [{ current_page: 1, last_page: 1, data: held }],
    pageParams: [1],
  });
  const handlers = chatEventHandlers({ client, chatId: "7", userId: "1" });
  const texts = () =>
    flatten(client.getQueryData<Pages>(messagesKey("7"))).map((m) => `${m.id}:${m.content?.text}`);
  return { handlers, texts };
}

describe("a new message on the chat's channel", () => {
  it.each([
    [
      "one's own echo replaces its pending copy",
      [message("temp-1", 1, "oi", { _pending: true })],
      message(5, 1, "oi"),
      ["5:oi"],
    ],
    [
      "one's own message from another window is added",
      [message(4, 2, "a")],
      message(5, 1, "de outro lugar"),
      ["4:a", "5:de outro lugar"],
    ],
    ["someone else's message is added", [], message(5, 2, "olá"), ["5:olá"]],
    ["a message already held is not added again", [message(5, 2, "olá")], message(5, 2, "olá"), ["5:olá"]],
    ["a message of another chat is ignored", [], message(5, 2, "x", { chat_id: 8 }), []],
  ])("%s", (_name, held, incoming, expected) => {
    const { handlers, texts } = setup(held);
    handlers["chat.message.sent"]({ data: incoming });
    expect(texts()).toEqual(expected);
  });
});
