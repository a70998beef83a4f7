import { describe, expect, it } from "vitest";
import { contactAction, contactChanged } from "./contact";
import { changePasswordProblems } from "./passwordForm";
import { tabFromParam } from "./tabs";
import { filterZones, offsetFromShortName, sortZones, zoneOption } from "./timeZones";
import { languageChoice } from "./language";

describe("profile tab from the address", () => {
  it.each([
    [null, "information"],
    ["information", "information"],
    ["security", "security"],
    ["danger_zone", "danger_zone"],
    ["affiliates", "affiliates"],
    ["preferencias", "notifications"],
    ["seguranca", "security"],
    ["idioma", "language"],
    ["", "information"],
    ["toString", "information"],
    ["__proto__", "information"],
    ["SECURITY", "information"],
  ])("%s → %s", (param, tab) => {
    expect(tabFromParam(param)).toBe(tab);
  });
});

describe("time zones", () => {
  it.each([
    ["GMT-3", "UTC-03:00", -180],
    ["GMT+5:30", "UTC+05:30", 330],
    ["GMT+12:45", "UTC+12:45", 765],
    ["GMT-10", "UTC-10:00", -600],
    ["GMT", "UTC+00:00", 0],
    ["UTC", "UTC+00:00", 0],
    [undefined, "UTC+00:00", 0],
    ["nonsense", "UTC+00:00", 0],
  ])("offset of %s is %s", (name, label, minutes) => {
    expect(offsetFromShortName(name)).toEqual({ label, minutes });
  });

  it("sorts by offset, then label, and splits label and region", () => {
    const sorted = sortZones([
      zoneOption("Europe/Lisbon", "GMT"),
      zoneOption("America/Sao_Paulo", "GMT-3"),
      zoneOption("Asia/Kolkata", "GMT+5:30"),
      zoneOption("America/Argentina/Buenos_Aires", "GMT-3"),
      zoneOption("UTC", "UTC"),
      zoneOption("America/New_York", "GMT-5"),
    ]);
    expect(sorted.map((zone) => zone.id)).toEqual([
      "America/New_York",
      "America/Argentina/Buenos_Aires",
      "America/Sao_Paulo",
      "Europe/Lisbon",
      "UTC",
      "Asia/Kolkata",
    ]);
    expect(sorted[1]).toMatchObject({ label: "Buenos Aires", region: "America", offset: "UTC-03:00" });
    expect(sorted[4]).toMatchObject({ label: "UTC", region: "" });
  });

  it("searches id, label, region and offset with underscores as spaces", () => {
    const zones = [zoneOption("America/Sao_Paulo", "GMT-3"), zoneOption("Asia/Tokyo", "GMT+9")];
    const ids = (query: string) => filterZones(zones, query).map((zone) => zone.id);
    expect(ids("sao_paulo")).toEqual(["America/Sao_Paulo"]);
    expect(ids("SAO PAULO")).toEqual(["America/Sao_Paulo"]);
    expect(ids("asia")).toEqual(["Asia/Tokyo"]);
    expect(ids("utc+09")).toEqual(["Asia/Tokyo"]);
    expect(ids("  ")).toHaveLength(2);
    expect(ids("mars")).toEqual([]);
  });
});

describe("password change checks", () => {
  const form = (current: string, next: string, confirmation: string) =>
    changePasswordProblems({ current, next, confirmation });
  it.each([
    ["old", "abcdef12", "abcdef12", {}],
    ["old", "Senha!ab", "Senha!ab", { next: "error_password_contain" }],
    ["", "abcdef12", "abcdef12", { current: "invalid_current_password" }],
    ["old", "abc1", "abc1", { next: "error_password_quantity" }],
    ["old", "abcdefgh", "abcdefgh", { next: "error_password_contain" }],
    ["old", "12345678", "12345678", { next: "error_password_contain" }],
    ["old", "abcdef12", "", { confirmation: "confirm_password" }],
    ["old", "abcdef12", "abcdef13", { confirmation: "passwords_are_different" }],
    ["old", "ação1234", "ação1234", {}],
  ])("current %j, new %j, confirmation %j", (current, next, confirmation, problems) => {
    expect(form(current, next, confirmation)).toEqual(problems);
  });
});

describe("language choice", () => {
  it.each([
    ["en", "en"],
    ["en-US", "en"],
    ["EN_gb", "en"],
    ["pt-BR", "pt-BR"],
    ["pt_BR", "pt-BR"],
    ["fr", "pt-BR"],
    [null, "pt-BR"],
  ])("%s → %s", (language, choice) => {
    expect(languageChoice(language)).toBe(choice);
  });
});

describe("contact change detection", () => {
  it.each([
    ["email", "Ana@Example.com ", "ana@example.com", false],
    ["email", "ana2@example.com", "ana@example.com", true],
    ["email", "", "ana@example.com", true],
    ["phone", "+55 (11) 98888-7777", "+5511988887777", false],
    ["phone", "+55 11 98888-7770", "+5511988887777", true],
    ["phone", "", null, false],
  ] as const)("%s %j against %j changed: %s", (kind, typed, current, changed) => {
    expect(contactChanged(kind, typed, current)).toBe(changed);
  });
  it.each([
    [false, true, "verified"],
    [true, true, "save"],
    [true, false, "save"],
    [false, false, "validate"],
  ] as const)("changed %s, verified %s → %s", (changed, verified, action) => {
    expect(contactAction(changed, verified)).toBe(action);
  });
});
