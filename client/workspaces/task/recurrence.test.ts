import { describe, expect, it } from "vitest";
import {
  DEFAULT_RECURRENCE,
  cardRecurrenceBody,
  creationRecurrencePlace,
  draftFromInfo,
  isRecurring,
  taskRecurrencePlace,
  modelRecurrenceBody,
  recurrenceProblem,
  recurrenceSummary,
  type RecurrenceDraft,
} from "./recurrence";

const texts: Record<string, string> = {
  recurrence_daily: "Diariamente",
  recurrence_weekly: "Semanalmente",
  recurrence_monthly: "Mensalmente",
  recurrence_yearly: "Anualmente",
  recurrence_every_daily: "A cada {{count}} dias",
  recurrence_every_weekly: "A cada {{count}} semanas",
  recurrence_every_monthly: "A cada {{count}} meses",
  recurrence_every_yearly: "A cada {{count}} anos",
  recurrence_on_day: "no dia {{day}}",
  recurrence_at: "às {{time}}",
  recurrence_qty_cards: "{{count}} cards",
  weekday_mon_short: "Seg",
  weekday_wed_short: "Qua",
  weekday_sun_short: "Dom",
};
const t = (key: string, values: Record<string, unknown> = {}) =>
  (texts[key] ?? key).replace(/\{\{(\w+)\}\}/g, (_, name: string) => String(values[name]));
const draft = (patch: Partial<RecurrenceDraft>): RecurrenceDraft => ({ ...DEFAULT_RECURRENCE, ...patch });

describe("the recurrence summary", () => {
  it.each([
    [draft({ interval: 2, weekDays: [3, 1], quantity: 3 }), "A cada 2 semanas (Seg, Qua) às 09:00 · 3 cards"],
    [draft({ frequency: "daily", time: "07:15" }), "Diariamente às 07:15"],
    [draft({ frequency: "monthly", monthDay: 31, interval: 3 }), "A cada 3 meses no dia 31 às 09:00"],
    [draft({ frequency: "yearly" }), "Anualmente às 09:00"],
    [draft({ weekDays: [0] }), "Semanalmente (Dom) às 09:00"],
  ])("%#: %s", (value, text) => {
    expect(recurrenceSummary(value, t)).toBe(text);
  });
});

describe("the draft read from stored recurrence info", () => {
  it.each([
    ["nothing stored: the defaults", null, DEFAULT_RECURRENCE],
    ["no frequency: the defaults", { type: {} }, DEFAULT_RECURRENCE],
    [
      "the server's record",
      {
        type: { frequency: "monthly", interval: 2, mouth_day: "15" },
        time: "18:30",
        quantity: 4,
        start_date: "2026-01-05",
        end_date: null,
      },
      draft({
        frequency: "monthly",
        interval: 2,
        monthDay: 15,
        time: "18:30",
        quantity: 4,
        startDate: "2026-01-05",
      }),
    ],
    [
      "out of range values are brought into range",
      { type: { frequency: "weekly", interval: 0, week_days: [9, 5, 1, 5] }, time: "25:00", quantity: 99 },
      draft({ weekDays: [1, 5], quantity: 50 }),
    ],
    ["an unknown frequency becomes weekly", { type: { frequency: "hourly" } }, DEFAULT_RECURRENCE],
  ])("%s", (_, info, expected) => {
    expect(draftFromInfo(info)).toEqual(expected);
  });
});

describe("saving a template's recurrence", () => {
  it.each([
    [draft({}), null],
    [draft({ time: "" }), "time"],
    [draft({ weekDays: [] }), "week_days"],
    [draft({ frequency: "daily", weekDays: [] }), null],
    [draft({ startDate: "2026-02-01", endDate: "2026-01-31" }), "end_before_start"],
  ])("%#", (value, problem) => {
    expect(recurrenceProblem(value)).toBe(problem);
  });

  it("sends only the fields of the frequency, and dates only when set", () => {
    expect(
      modelRecurrenceBody(draft({ weekDays: [5, 1], startDate: "2026-01-05" }), {
        modelId: 4,
        environmentId: 7,
      }),
    ).toEqual({
      card_type: "model",
      model_id: 4,
      environment_id: 7,
      frequency: "weekly",
      interval: 1,
      time: "09:00",
      quantity: 1,
      week_days: [1, 5],
      start_date: "2026-01-05",
      time_zone: "America/Sao_Paulo",
    });
    const monthly = modelRecurrenceBody(draft({ frequency: "monthly", monthDay: 40 }), {
      modelId: 4,
      environmentId: 7,
      timeZone: "Europe/Lisbon",
    });
    expect(monthly).toMatchObject({ mouth_day: "31", time_zone: "Europe/Lisbon" });
    expect(monthly).not.toHaveProperty("week_days");
  });

  it("sends a task's recurrence with its board and column, and a private task's without", () => {
    const board = cardRecurrenceBody(draft({ frequency: "daily" }), {
      cardId: 12,
      place: { environmentId: 7, pipelineId: 70 },
      timeZone: "Europe/Lisbon",
    });
    expect(board).toEqual({
      card_type: "card",
      card_id: 12,
      environment_id: 7,
      pipeline_id: 70,
      frequency: "daily",
      interval: 1,
      time: "09:00",
      quantity: 1,
      time_zone: "Europe/Lisbon",
    });
    const own = cardRecurrenceBody(draft({}), { cardId: 12, place: { private: true } });
    expect(own).not.toHaveProperty("environment_id");
    expect(own).not.toHaveProperty("pipeline_id");
    expect(own).not.toHaveProperty("model_id");
  });

  it.each([
    ["a private task", { kind: "private" } as const, { private: true }],
    [
      "a board task with a column",
      { kind: "environment", environmentId: 7, pipelineId: 70 } as const,
      { environmentId: 7, pipelineId: 70 },
    ],
    [
      "a board task without a column",
      { kind: "environment", environmentId: 7, pipelineId: null } as const,
      null,
    ],
    ["no board yet", { kind: "environment", environmentId: null, pipelineId: null } as const, null],
    ["a subtask", { kind: "subtask" } as const, null],
  ])("offers a recurrence while creating %s", (_name, target, place) => {
    expect(creationRecurrencePlace(target)).toEqual(place);
  });

  const placed = {
    card_pivots_filtered: [
      { environment_id: 9, pipeline_id: 90 },
      { environment_id: 7, pipeline_id: 71 },
    ],
  };
  it.each([
    ["a private task on no board", { private: true }, null, { private: true }],
    ["a board task without a shown board", { private: false }, null, null],
    ["a subtask", { ...placed, parent_card_id: 3 }, 7, null],
    ["its column on the shown board", placed, 7, { environmentId: 7, pipelineId: 71 }],
    [
      "the stored recurrence's column on that board first",
      { ...placed, recurrent_info: { environment_id: 7, pipeline_id: 72, type: { frequency: "daily" } } },
      7,
      { environmentId: 7, pipelineId: 72 },
    ],
    [
      "not a column stored for another board",
      { ...placed, recurrent_info: { environment_id: 9, pipeline_id: 90 } },
      7,
      { environmentId: 7, pipelineId: 71 },
    ],
    [
      "the home column when the board has no placement listed",
      { pipeline_id: 5 },
      7,
      { environmentId: 7, pipelineId: 5 },
    ],
  ])("an open task recurs from %s", (_name, card, environmentId, place) => {
    expect(taskRecurrencePlace(card, environmentId)).toEqual(place);
  });

  it.each([
    ["active with a frequency", { recurrent: true, recurrent_info: { type: { frequency: "weekly" } } }, true],
    ["turned off", { recurrent: false, recurrent_info: { type: { frequency: "weekly" } } }, false],
    ["active but unreadable", { recurrent: 1, recurrent_info: "weekly" }, false],
    ["never set", { recurrent: null }, false],
  ])("reads a task as recurring: %s", (_name, card, expected) => {
    expect(isRecurring(card)).toBe(expected);
  });
});
