import { describe, expect, it } from "vitest";
import {
  blankIsDefault,
  blankOffersDefault,
  cardModelSchema,
  clickAction,
  rowActions,
  toggledDefault,
  type CardModel,
} from "./templates";

const model = (id: number, extra: Partial<CardModel> = {}): CardModel =>
  cardModelSchema.parse({ id, name: `m${id}`, ...extra });

describe("template menu rules", () => {
  it.each([
    ["a plain viewer applies only", {}, ["apply"], "apply"],
    [
      "its manager edits, sets the recurrence and deletes",
      { can_manage: true },
      ["apply", "edit", "recurrence", "delete"],
      "edit",
    ],
    [
      "an owner or manager also sets the default",
      { can_manage: true, can_set_default: true },
      ["apply", "edit", "recurrence", "set_default", "delete"],
      "edit",
    ],
    [
      "on the default, removes it",
      { can_manage: true, can_set_default: true, is_default: true },
      ["apply", "edit", "recurrence", "remove_default", "delete"],
      "edit",
    ],
  ] as const)("%s", (_, extra, actions, click) => {
    const row = model(1, extra);
    expect(rowActions(row)).toEqual(actions);
    expect(clickAction(row)).toBe(click);
  });

  it.each([
    ["no templates", [], true, false],
    ["none is the default", [model(1, { can_set_default: true })], true, false],
    ["one is the default", [model(1, { is_default: true, can_set_default: true }), model(2)], false, true],
    ["one is, but the viewer may not choose", [model(1, { is_default: true })], false, false],
  ])("blank entry when %s: default %s, offers default %s", (_, models, isDefault, offers) => {
    expect(blankIsDefault(models)).toBe(isDefault);
    expect(blankOffersDefault(models)).toBe(offers);
  });

  it.each([
    ["marking one clears the other", [false, true, false], 1, [true, false, false]],
    ["marking the default again leaves none", [true, false, false], 1, [false, false, false]],
    ["marking one with none set", [false, false, false], 3, [false, false, true]],
  ])("%s", (_, before, id, after) => {
    const models = before.map((isDefault, index) => model(index + 1, { is_default: isDefault }));
    expect(toggledDefault(models, id).map((entry) => entry.is_default)).toEqual(after);
  });

  it("keeps a row whose flags are missing or odd, reading them as off", () => {
    const row = cardModelSchema.parse({ id: 4, name: "x", is_default: "yes", future_field: 1 });
    expect(row.is_default).toBe(false);
    expect(row.can_manage).toBe(false);
    expect((row as Record<string, unknown>).future_field).toBe(1);
  });
});
