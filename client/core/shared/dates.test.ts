import { describe, expect, it, vi } from "vitest";
import { chatTarget } from "../frame/layout/sections";
import { parseServerDate } from "./dates";

// A zone west of UTC, so that reading the server's UTC text as local time shows.
vi.stubEnv("TZ", "America/Sao_Paulo");

describe("server dates are UTC in a zone three hours behind", () => {
  it.each([
    ["2026-03-04 05:06:07", "2026-03-04T05:06:07.000Z"],
    ["2026-03-04T05:06:07.000000Z", "2026-03-04T05:06:07.000Z"],
    ["2026-03-04 23:30:00", "2026-03-04T23:30:00.000Z"],
  ])("%s is %s", (text, iso) => expect(parseServerDate(text)?.toISOString()).toBe(iso));

  it("the zone is in effect", () => expect(new Date(Date.UTC(2026, 2, 4, 12)).getHours()).toBe(9));

  it("a bare day stays the local calendar day", () => {
    const day = parseServerDate("2026-03-04");
    expect([day?.getFullYear(), day?.getMonth(), day?.getDate(), day?.getHours()]).toEqual([2026, 2, 4, 0]);
  });

  it("the chat section picks the latest chat by the server's send time", () => {
    const chats = [
      { id: 1, last_message: { sent_at: "2026-03-04 10:00:00" } },
      { id: 2, last_message: { sent_at: "2026-03-04T11:00:00Z" } },
      { id: 3, last_message: { sent_at: "garbage" } },
    ];
    expect(chatTarget("e1", null, null, chats)).toContain("/chat/2/");
  });
});
