import { describe, expect, it } from "vitest";
import type { Chat } from "../model/records";
import { applyMessageReceived, type ReceivedTarget } from "./received";

const message = (id: number, text = `m${id}`) => ({ id, chat_id: 7, sent_at: "2026-12-16T08:00:00Z", content: { text } });

function world(chats: Chat[], openChatId: string | null = null) {
  const state: Record<string, Chat> = Object.fromEntries(chats.map((chat) => [String(chat.id), chat]));
  let refreshed = 0;
  const target: ReceivedTarget = {
    chats: () => state,
    updateChat: (partial) => {
      const key = String(partial.id);
      state[key] = { ...state[key]!, ...partial };
    },
    openChatId: () => openChatId,
    refreshList: () => {
      refreshed += 1;
    },
  };
  return { state, target, refreshed: () => refreshed };
}

const listed: Chat = { id: 7, kind: "channel", name: "geral", unread_messages: 2, last_message: message(10) };

describe("applyMessageReceived", () => {
  it.each([
    {
      what: "sets the count and the preview of a chat that is not open",
      payload: { data: { chat_id: 7, unread_messages: 3, last_message: message(11, "oi") } },
      open: null,
      unread: 3,
      preview: "oi",
    },
    {
      what: "reads the fields at the top level too, and ids as strings",
      payload: { chat_id: "7", unread_messages: 5, last_message: message(12, "top") },
      open: "8",
      unread: 5,
      preview: "top",
    },
    {
      what: "leaves the open chat's count to its read marking but moves its preview",
      payload: { data: { chat_id: 7, unread_messages: 9, last_message: message(11, "aberto") } },
      open: "7",
      unread: 2,
      preview: "aberto",
    },
    {
      what: "keeps the newer preview when an older event arrives late",
      payload: { data: { chat_id: 7, unread_messages: 1, last_message: message(9, "velho") } },
      open: null,
      unread: 1,
      preview: "m10",
    },
    {
      what: "keeps the count when the event has none or a malformed one",
      payload: { data: { chat_id: 7, unread_messages: -4, last_message: message(11, "x") } },
      open: null,
      unread: 2,
      preview: "x",
    },
  ])("$what", ({ payload, open, unread, preview }) => {
    const w = world([listed], open);
    expect(applyMessageReceived(payload, w.target)).toBe(true);
    expect(w.state["7"]!.unread_messages).toBe(unread);
    expect(w.state["7"]!.last_message?.content?.text).toBe(preview);
    expect(w.refreshed()).toBe(0);
  });

  it("fetches the list again for a chat it does not know, and ignores what is not an event", () => {
    const w = world([listed]);
    expect(applyMessageReceived({ data: { chat_id: 99, unread_messages: 1 } }, w.target)).toBe(true);
    expect(w.refreshed()).toBe(1);
    expect(w.state["99"]).toBeUndefined();
    for (const junk of [null, "x", { data: { unread_messages: 1 } }, { chat_id: { nested: true } }])
      expect(applyMessageReceived(junk, w.target)).toBe(false);
    expect(w.state["7"]).toEqual(listed);
  });
});
