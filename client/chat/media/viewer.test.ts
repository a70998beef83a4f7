import { describe, expect, it } from "vitest";
import type { Media, Message } from "../model/records";
import { startIndex, step, viewerItems, zoomBy } from "./viewer";

const media = (name: string, type: string): Media => ({ name, type, url: `/files/${name}` });
const message = (id: number, medias: Media[], extra: Partial<Message> = {}): Message => ({
  id,
  sent_at: "2026-01-15T12:00:00Z",
  content: { text: "", medias },
  ...extra,
});
const address = (item: Media) => (typeof item.url === "string" ? item.url : null);

describe("viewerItems", () => {
  it("takes images and videos, own and forwarded, in timeline order, once each", () => {
    const items = viewerItems(
      [
        message(1, [media("a.png", "image/png"), media("notes.pdf", "application/pdf")]),
        message(2, [media("gone.png", "image/png")], { deleted_at: "2026-01-15T12:01:00Z" }),
        message(3, [media("b.mp4", "video/mp4"), media("song.mp3", "audio/mpeg")], {
          forwarded_from: { medias: [media("c.jpg", "image/jpeg"), media("a.png", "image/png")] },
        }),
        message(4, [{ name: "no-address.png", type: "image/png" }]),
      ],
      address,
      "file",
    );
    expect(items.map((item) => item.name)).toEqual(["a.png", "b.mp4", "c.jpg"]);
    expect(startIndex(items, "/files/c.jpg")).toBe(2);
    expect(startIndex(items, "/files/unknown.png")).toBe(0);
  });
});

describe("stepping and zoom", () => {
  it.each([
    [0, -1, 3, 0],
    [0, 1, 3, 1],
    [2, 1, 3, 2],
    [1, -1, 3, 0],
    [0, 1, 0, 0],
  ])("from %i by %i of %i goes to %i", (index, delta, count, expected) => {
    expect(step(index, delta, count)).toBe(expected);
  });

  it.each([
    [100, 50, 150],
    [100, -50, 100],
    [475, 50, 500],
    [500, 25, 500],
    [125, -25, 100],
  ])("zoom %i by %i is %i", (zoom, delta, expected) => {
    expect(zoomBy(zoom, delta)).toBe(expected);
  });
});
