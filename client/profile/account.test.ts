import { describe, expect, it } from "vitest";
import {
  MAX_PHOTO_BYTES,
  deletionConfirmed,
  photoAddress,
  photoProblem,
  pictureOf,
  searchEligible,
  sortPendencies,
  type Pendency,
} from "./account";

describe("photo choice", () => {
  it.each([
    [{ type: "image/png", size: 1000 }, null],
    [{ type: "image/jpeg", size: MAX_PHOTO_BYTES }, null],
    [{ type: "image/webp", size: 10 }, null],
    [{ type: "image/svg+xml", size: 10 }, "photo_type_invalid"],
    [{ type: "text/html", size: 10 }, "photo_type_invalid"],
    [{ type: "", size: 10 }, "photo_type_invalid"],
    [{ type: "image/png", size: 0 }, "photo_type_invalid"],
    [{ type: "image/png", size: MAX_PHOTO_BYTES + 1 }, "photo_too_large"],
  ])("%o → %s", (file, expected) => {
    expect(photoProblem(file)).toBe(expected);
  });
});

describe("photo address", () => {
  const base = "http://127.0.0.1:8787/api";
  it.each([
    ["/api/users/photos/abc", 0, "http://127.0.0.1:8787/api/users/photos/abc"],
    ["/api/users/photos/abc", 3, "http://127.0.0.1:8787/api/users/photos/abc?v=3"],
    ["https://cdn.example.com/p.png", 1, "https://cdn.example.com/p.png?v=1"],
    ["javascript:alert(1)", 0, null],
    ["", 2, null],
    [null, 2, null],
  ])("%s (v%d) → %s", (path, version, expected) => {
    expect(photoAddress(path, version, base)).toBe(expected);
  });
});

describe("account deletion", () => {
  it("takes the first non-empty picture field", () => {
    expect(pictureOf({ profile_photo_path: " ", photo: "", logo: "l.png", icon: "i.png" })).toBe("l.png");
    expect(pictureOf({ logo: undefined })).toBeNull();
  });

  it("lists blocking pendencies first and keeps the order otherwise", () => {
    const p = (id: number, blocking: boolean): Pendency => ({
      id,
      name: `e${id}`,
      blocking,
      message: null,
      eligible_users: [],
    });
    expect(sortPendencies([p(1, false), p(2, true), p(3, false), p(4, true)]).map((x) => x.id)).toEqual([
      2, 4, 1, 3,
    ]);
  });

  it.each([
    ["ana@example.com", "ana@example.com", true],
    ["  ana@example.com ", "ana@example.com", true],
    ["Ana@example.com", "ana@example.com", false],
    ["ana@example.co", "ana@example.com", false],
    ["", "", false],
  ])("typed %j for %j → %s", (typed, email, expected) => {
    expect(deletionConfirmed(typed, email)).toBe(expected);
  });

  it("searches eligible owners by name and e-mail", () => {
    const people = [
      { id: 1, name: "Bia Souza", email: "bia@x.io" },
      { id: 2, name: "Caio", email: "caio@corp.io" },
    ];
    expect(searchEligible(people, "souza").map((u) => u.id)).toEqual([1]);
    expect(searchEligible(people, "CORP").map((u) => u.id)).toEqual([2]);
    expect(searchEligible(people, "  ").map((u) => u.id)).toEqual([1, 2]);
  });
});
