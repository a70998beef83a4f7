import { describe, expect, it } from "vitest";
import type { Environment } from "../model/records";
import {
  fieldRowShown,
  panelFieldOption,
  phoneSavable,
  plausibleEmail,
  toggledOption,
  whatsappLink,
} from "./fields";

describe("field visibility", () => {
  it.each([
    ["BOTH", "CARD"],
    ["CARD", "BOTH"],
    ["DETAIL", "NONE"],
    ["NONE", "DETAIL"],
    ["detail", "NONE"],
    ["ONLY_CARD", "BOTH"],
    ["", "BOTH"],
    [null, "BOTH"],
  ])("a switch on %s sets %s", (option, next) => {
    expect(toggledOption(option)).toBe(next);
  });

  const environment = {
    id: 1,
    uuid: "e",
    name: "Vendas",
    fields: {
      native_fields: [
        { key: "phone", label: "Telefone", view_option: "CARD" },
        { key: "status_changed_at", label: "Última", view_option: "DETAIL" },
      ],
      custom_fields: [{ key: "input_7", label: "Cliente", view_option: "NONE" }],
    },
    fields_visibility: [{ field: "email", view_option: "NONE" }],
  } as Environment;

  it.each([
    ["a native field", environment, "phone", "CARD"],
    ["a native field by the key the board uses", environment, "status_changed_at", "DETAIL"],
    ["a field only in the older list", environment, "email", "NONE"],
    ["a field named nowhere", environment, "priority", "BOTH"],
    ["a custom field by input id", environment, "input_7", "NONE"],
    ["an unknown custom field", environment, "input_8", "BOTH"],
    ["a private task without environment", null, "phone", "BOTH"],
  ])("reads %s", (_, env, key, option) => {
    expect(panelFieldOption(env, key)).toBe(option);
  });

  it.each([
    ["BOTH", false, false, true],
    ["DETAIL", false, false, true],
    ["CARD", false, true, false],
    ["NONE", false, true, false],
    ["BOTH", true, false, false],
    ["BOTH", true, true, true],
    ["DETAIL", true, true, true],
  ])("%s with hide-empty %s and a value %s shows: %s", (option, hideEmpty, hasValue, shown) => {
    expect(fieldRowShown(option, hideEmpty, hasValue)).toBe(shown);
  });
});

describe("contact fields", () => {
  it.each([
    ["", true],
    ["(11) 8765-432", false],
    ["119876543", false],
    ["1198765432", true],
    ["+55 11 98765-4321", true],
    ["1234567890123456", false],
  ])("phone %j is saved on blur: %s", (phone, savable) => {
    expect(phoneSavable(phone)).toBe(savable);
  });

  it.each([
    ["https://wa.me/", "+55 (11) 98765-4321", "https://wa.me/5511987654321"],
    ["https://wa.me", "11987654321", "https://wa.me/11987654321"],
    ["https://wa.me/", "987654321", null],
    ["https://wa.me/", null, null],
    ["javascript:alert(1)//", "11987654321", null],
    ["http://wa.me/", "11987654321", null],
  ])("base %s and phone %j link to %s", (base, phone, link) => {
    expect(whatsappLink(base, phone)).toBe(link);
  });

  it.each([
    ["", true],
    ["ana@example.com", true],
    ["ana", false],
    ["ana@example", false],
    ["a b@example.com", false],
    ["a@b@example.com", false],
    ["<ana@example.com>", false],
  ])("e-mail %j is accepted: %s", (email, ok) => {
    expect(plausibleEmail(email)).toBe(ok);
  });
});
