import i18next from "i18next";
import { afterEach, describe, expect, it, vi } from "vitest";
import { FALLBACK_CHAIN, changeLanguage } from "@/core/i18n/i18n";
import type { Language } from "@/core/i18n/language";
import { chooseLanguage, languageFromAnswer, splashVisible } from "./server";

afterEach(() => vi.unstubAllGlobals());

describe("the server's language answer", () => {
  it.each([
    ["en", "en"],
    ["pt_BR", "pt-BR"],
    ["PT-BR", "pt-BR"],
    [{ language: "pt_br" }, "pt-BR"],
    [{ message: "en_US" }, "en"],
    [{ preferences: { language: "en" } }, "en"],
    [{ language: "fr" }, null],
    ["../../etc/passwd", null],
    [{ language: 3 }, null],
    [null, null],
  ])("%j → %s", (answer, expected) => {
    expect(languageFromAnswer(answer)).toBe(expected);
  });

  it.each([
    ["en", "pt-BR", "pt-BR", "en"],
    [null, "en", "pt-BR", "en"],
    [null, "xx", "en", "en"],
    [null, null, null, "pt-BR"],
    [null, "", "de", "pt-BR"],
  ] as const)("answer %s, current %s, stored %s → %s", (answer, current, stored, expected) => {
    expect(chooseLanguage(answer, current, stored)).toBe(expected);
  });
});

describe("the loading splash", () => {
  const base = { enabled: true, online: true, status: "pending", fetchStatus: "fetching" } as const;
  it.each([
    ["the first answer on its way", base, true],
    ["offline", { ...base, online: false }, false],
    ["paused by the cache while offline", { ...base, fetchStatus: "paused" }, false],
    ["never asked (signed out)", { ...base, enabled: false, fetchStatus: "idle" }, false],
    ["failed (server error or time-out)", { ...base, status: "error", fetchStatus: "idle" }, false],
    ["answered", { ...base, status: "success", fetchStatus: "idle" }, false],
    ["refetching after an answer", { ...base, status: "success" }, false],
  ] as const)("%s → %s", (_name, state, expected) => {
    expect(splashVisible(state)).toBe(expected);
  });
});

describe("translation tables", () => {
  it("use _one/_other plural suffixes and fall back from Portuguese to English", async () => {
    const i18n = i18next.createInstance();
    await i18n.init({
      lng: "pt-BR",
      fallbackLng: FALLBACK_CHAIN,
      supportedLngs: ["pt-BR", "en"],
      resources: {
        "pt-BR": { translation: { item_one: "{{count}} item", item_other: "{{count}} itens" } },
        en: {
          translation: {
            item_one: "{{count}} item",
            item_other: "{{count}} items",
            coming_soon_text: "Soon",
          },
        },
      },
    });
    expect(i18n.t("item", { count: 1 })).toBe("1 item");
    expect(i18n.t("item", { count: 3 })).toBe("3 itens");
    expect(i18n.t("coming_soon_text")).toBe("Soon");
    await i18n.changeLanguage("en");
    expect(i18n.t("item", { count: 0 })).toBe("0 items");
  });

  it("never builds an asset path from an unsupported code", async () => {
    const fetch = vi.fn(() => Promise.resolve(new Response("{}")));
    vi.stubGlobal("fetch", fetch);
    await i18next.init({ lng: "pt-BR", resources: {} });
    await expect(changeLanguage("../../secret" as Language)).rejects.toThrow(/unsupported language/);
    expect(fetch).not.toHaveBeenCalled();
  });
});
