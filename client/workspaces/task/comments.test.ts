import { QueryClient } from "@tanstack/react-query";
import { describe, expect, it } from "vitest";
import { workspaceKeys } from "../api/keys";
import { boardEventHandlers } from "../events/boardEvents";
import { commentBody, commentForm, parseCommentPage, removeComment, upsertComment } from "./comments";

const people = [
  { id: 1, name: "Ana" },
  { id: 2, name: "Ana Paula" },
  { id: 3, name: "Bruno" },
];

describe("a comment's body", () => {
  it.each([
    ["  hello  ", "hello", []],
    ["@Ana look", "@Ana look", [1]],
    ["@Ana Paula and @Bruno", "@Ana Paula and @Bruno", [1, 2, 3]],
    ["@Bruno @Bruno", "@Bruno @Bruno", [3]],
    ["mail bruno@x.org", "mail bruno@x.org", []],
  ])("%j", (text, comment, mentions) => {
    expect(commentBody(text, people)).toEqual({ comment, mentions });
  });

  it("sends mentions as one JSON object per entry", () => {
    const form = commentForm({ comment: "hi", mentions: [3, 1] });
    expect(form.get("comment")).toBe("hi");
    expect(form.getAll("mentions[]")).toEqual(['{"id":3}', '{"id":1}']);
  });
});

describe("the cached comment list", () => {
  it("takes a page and refuses one that is not a list", () => {
    expect(parseCommentPage({ data: [{ id: 4, comment: "x", extra: 1 }], next_cursor: "4" })).toEqual({
      comments: [{ id: 4, comment: "x", extra: 1 }],
      nextCursor: "4",
    });
    expect(() => parseCommentPage({ data: "<b>" })).toThrow();
  });

  it("counts a comment once whether the write's answer or the pushed event lands first", () => {
    for (const order of [
      ["answer", "event"],
      ["event", "answer"],
    ]) {
      const client = new QueryClient();
      const key = workspaceKeys.cardComments(7);
      client.setQueryData(key, [{ id: 1, comment: "old" }]);
      client.setQueryData(workspaceKeys.cardDataV2("u"), { card: { id: 7, uuid: "u", comments_count: 1 } });
      const handlers = boardEventHandlers({ client, user: null, isMember: false });
      const comment = { id: 2, comment: "new", card_id: 7 };
      for (const step of order) {
        if (step === "answer") upsertComment(client, 7, comment);
        else handlers["comment.created"]?.({ card_id: 7, comment });
      }
      expect(client.getQueryData(key)).toEqual([{ id: 1, comment: "old" }, comment]);
      expect(removeComment(client, 7, 2)).toBe(true);
      expect(removeComment(client, 7, 2)).toBe(false);
    }
  });
});
