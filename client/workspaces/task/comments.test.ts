import { QueryClient } from "@tanstack/react-query";
import { describe, expect, it } from "vitest";
import { workspaceKeys } from "../api/keys";
import { boardEventHandlers } from "../events/boardEvents";
import {
  MAX_COMMENT_FILE_BYTES,
  addCommentFiles,
  commentBody,
  commentForm,
  parseCommentPage,
  removeComment,
  upsertComment,
} from "./comments";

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

  it("sends new files and the ids of files to take off", () => {
    const file = new File(["hello"], "notes.txt", { type: "text/plain" });
    const form = commentForm({ comment: "", mentions: [], files: [file], removeFileIds: [7, 9] });
    const sent = form.getAll("attachments[]");
    expect(sent).toHaveLength(1);
    expect((sent[0] as File).name).toBe("notes.txt");
    expect(form.getAll("delete_attachments[]")).toEqual(["7", "9"]);
  });
});

describe("files picked for a comment", () => {
  const sized = (name: string, size: number) => {
    const file = new File(["x"], name);
    Object.defineProperty(file, "size", { value: size });
    return file;
  };
  it.each([
    {
      name: "within the limits",
      current: 0,
      kept: 0,
      incoming: [1, 2],
      files: 2,
      tooLarge: [],
      overLimit: false,
    },
    {
      name: "a file over 10 MB is refused by name",
      current: 0,
      kept: 0,
      incoming: [MAX_COMMENT_FILE_BYTES + 1, MAX_COMMENT_FILE_BYTES],
      files: 1,
      tooLarge: ["f0"],
      overLimit: false,
    },
    {
      name: "ten in all with those already picked",
      current: 9,
      kept: 0,
      incoming: [1, 1],
      files: 10,
      tooLarge: [],
      overLimit: true,
    },
    {
      name: "files the comment keeps count too",
      current: 0,
      kept: 8,
      incoming: [1, 1, 1],
      files: 2,
      tooLarge: [],
      overLimit: true,
    },
  ])("$name", ({ current, kept, incoming, files, tooLarge, overLimit }) => {
    const picked = Array.from({ length: current }, (_, i) => sized(`p${i}`, 1));
    const result = addCommentFiles(
      picked,
      incoming.map((size, i) => sized(`f${i}`, size)),
      kept,
    );
    expect(result.files).toHaveLength(files);
    expect(result.tooLarge).toEqual(tooLarge);
    expect(result.overLimit).toBe(overLimit);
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
