import { describe, expect, it } from "vitest";
import type { HistoryEntry } from "../model/records";
import { historyMessage, localizedValues, sortHistory } from "./history";

const entry = (
  type: string,
  field: string,
  old_value: unknown = null,
  new_value: unknown = null,
  extra = {},
): HistoryEntry => ({
  id: 1,
  type,
  params: { field, old_value, new_value },
  created_at: "2026-01-01 10:00:00",
  ...extra,
});

describe("history messages", () => {
  it.each([
    [
      "title change",
      entry("update", "title", "Old", "<b>New</b>"),
      "changed_title",
      { oldTitle: "Old", NewTitle: "<b>New</b>" },
    ],
    ["status", entry("alter", "status", "pending", "completed"), "changed_status", { status: "completed" }],
    ["label added", entry("add", "label", null, "Bug"), "added_label", { label: "Bug" }],
    [
      "assignee removed",
      entry("remove", "responsible", "Mila", null),
      "removed_responsible",
      { responsible: "Mila" },
    ],
    [
      "field filled",
      entry("field_changed", "custom_input", null, "Acme", { field_label: "Cliente" }),
      "filled_field",
      { field: "Cliente", old: "", value: "Acme" },
    ],
    [
      "field changed",
      entry("field_changed", "custom_input", "A", "B", { field_label: "Cliente" }),
      "changed_field",
      { field: "Cliente", old: "A", value: "B" },
    ],
    [
      "field from Vazio",
      entry("field_changed", "custom_input", "Vazio", "B", { field_label: "X" }),
      "filled_field",
      { field: "X", old: "Vazio", value: "B" },
    ],
    ["move", entry("move", "pipeline", "1", "Feito"), "moved_card", { pipeline: "Feito" }],
    ["recurrence", entry("created_by_recurrence", "any"), "history_event_created_by_recurrence", {}],
    ["created", entry("created", "card", null, "T"), "task_created", {}],
    ["unknown", entry("weird", "x"), "updated_card_history", {}],
  ])("%s", (_, value, key, values) => {
    expect(historyMessage(value)).toEqual({ key, values });
  });

  it("keeps listed types, sorts by time", () => {
    const list = [
      entry("update", "title", "a", "b", { id: 2, created_at: "2026-01-02 10:00:00" }),
      entry("weird", "x", null, null, { id: 3 }),
      entry("add", "label", null, "x", { id: 1, created_at: "2026-01-01 10:00:00" }),
    ];
    expect(sortHistory(list, false).map((e) => e.id)).toEqual([1, 2]);
    expect(sortHistory(list, true).map((e) => e.id)).toEqual([2, 1]);
  });
});

describe("history values in the reader's language", () => {
  const t = (key: string) => `t:${key}`;
  it.each([
    ["changed_priority", { priority: "Alta" }, "en", { priority: "t:High" }],
    ["changed_priority", { priority: "Média" }, "pt-BR", { priority: "t:Medium" }],
    ["changed_priority", { priority: "Qualquer" }, "en", { priority: "Qualquer" }],
    // the day stays the day whatever the reader's time zone
    ["changed_due_date", { date: "2026-12-20 00:00:00" }, "en", { date: "Dec 20, 2026" }],
    ["changed_due_date", { date: "2026-12-20" }, "pt-BR", { date: "20 de dez. de 2026" }],
    ["changed_due_date", { date: "" }, "en", { date: "" }],
    ["changed_due_date", { date: "amanhã" }, "en", { date: "amanhã" }],
    [
      "changed_title",
      { oldTitle: "Alta", NewTitle: "2026-12-20" },
      "en",
      { oldTitle: "Alta", NewTitle: "2026-12-20" },
    ],
  ])("%s %j in %s", (key, values, language, expected) => {
    expect(localizedValues({ key, values }, language, t)).toEqual(expected);
  });
});
