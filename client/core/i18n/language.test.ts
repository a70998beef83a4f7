import { describe, expect, it } from "vitest";
import { detectLanguage, normaliseLanguage } from "./language";

describe("normaliseLanguage", () => {
  it.each([
    ["pt_BR", "pt-BR"],
    ["pt-br", "pt-BR"],
    ["PT", "pt-BR"],
    ["en-US", "en"],
    ["en_gb", "en"],
    ["fr", null],
    ["", null],
    [null, null],
  ])("%s → %s", (code, expected) => {
    expect(normaliseLanguage(code)).toBe(expected);
  });
});

describe("detectLanguage", () => {
  const none = { stored: null, cookie: "", documentLang: null, path: "/", hostname: "localhost" };
  it.each([
    ["nothing known falls back to Portuguese", none, "pt-BR"],
    ["stored choice wins over the cookie", { ...none, stored: "en", cookie: "i18next=pt-BR" }, "en"],
    ["unsupported stored choice is skipped", { ...none, stored: "de", cookie: "i18next=en" }, "en"],
    ["document language", { ...none, documentLang: "en-US" }, "en"],
    ["path segment", { ...none, path: "/en/login" }, "en"],
    ["subdomain", { ...none, hostname: "en.kvor.example" }, "en"],
    ["a malformed cookie is ignored", { ...none, cookie: "i18next=%E0%A4%A; uiLanguage=%zz" }, "pt-BR"],
    [
      "a malformed cookie does not hide the next source",
      { ...none, cookie: "i18next=%zz", path: "/en/" },
      "en",
    ],
  ])("%s", (_, sources, expected) => {
    expect(detectLanguage(sources)).toBe(expected);
  });
});
