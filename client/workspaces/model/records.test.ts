/**
 * The record schemas against answers saved from the stand-in server (`kvor-server --seed
 * demo`, signed in as the owner): every shape it sends is accepted with nothing lost, and
 * broken records are refused with an error that names the record and the field.
 */
import { describe, expect, it } from "vitest";
import { normaliseBoard, normaliseColumnPage } from "../board/boardData";
import board from "./fixtures/board.json";
import card from "./fixtures/card.json";
import environment from "./fixtures/env.json";
import environments from "./fixtures/envlist.json";
import history from "./fixtures/history.json";
import inputs from "./fixtures/inputs.json";
import labels from "./fixtures/labels.json";
import page from "./fixtures/page.json";
import {
  RecordError,
  cardSchema,
  environmentSchema,
  historyEntrySchema,
  inputSchema,
  labelSchema,
  parseList,
  parseRecord,
  pipelineSchema,
  placementSchema,
  userEmbedSchema,
} from "./records";

/** The fields of the saved answers the checks below read. */
interface SavedPlacement {
  card_id: number;
  card: {
    inputs: { input_card_id: number }[];
    responsable: { user: unknown }[];
    [field: string]: unknown;
  };
  [field: string]: unknown;
}
const saved = board as unknown as { pipelines: { created_at: string; cards: { data: SavedPlacement[] } }[] };
const placements = saved.pipelines.flatMap((column) => column.cards.data);
const laterPage = page as unknown as { card_pivot: { data: SavedPlacement[]; total: number } };

describe("the stand-in's answers", () => {
  it.each([
    ["environment", environmentSchema, [environment.environment, ...environments.environments]],
    ["board column", pipelineSchema, saved.pipelines],
    ["placement", placementSchema, [...placements, ...laterPage.card_pivot.data]],
    ["card", cardSchema, [card.card, ...placements.map((item) => item.card)]],
    ["input", inputSchema, inputs.inputs],
    ["label", labelSchema, labels.labels],
    ["history entry", historyEntrySchema, history.data],
    ["user embed", userEmbedSchema, placements.flatMap((item) => item.card.responsable.map((r) => r.user))],
  ] as const)("%s: every record parses and keeps every field", (name, schema, records) => {
    expect(records.length).toBeGreaterThan(0);
    for (const record of records) expect(parseRecord(schema, name, record)).toEqual(record);
  });

  it("reads input values, placements and labels inside the cards", () => {
    const values = placements.flatMap((item) => item.card.inputs);
    expect(values.length).toBeGreaterThan(0);
    const parsed = parseRecord(cardSchema, "card", placements[0]?.card);
    expect(parsed.inputs?.[0]?.input_card_id).toBe(placements[0]?.card.inputs[0]?.input_card_id);
    expect(parsed.card_pivots?.[0]?.environment?.uuid).toBe(environment.environment.uuid);
  });

  it("the board and a column page come out in one shape, extra fields kept", () => {
    const read = normaliseBoard(board);
    expect(read.pipelines.map((column) => column.cards.data.length)).toEqual(
      saved.pipelines.map((column) => column.cards.data.length),
    );
    expect(read.pipelines[0]).toMatchObject({ created_at: saved.pipelines[0]?.created_at });
    expect(read.event_seq).toBeNull();
    expect(normaliseBoard({ ...board, event_seq: 41 }).event_seq).toBe(41);
    const later = normaliseColumnPage(1, page);
    expect(later.cards.map((item) => item.card_id)).toEqual(
      laterPage.card_pivot.data.map((item) => item.card_id),
    );
    expect(later).toMatchObject({ current_page: 2, total: laterPage.card_pivot.total });
  });
});

describe("broken records", () => {
  const sample = placements[0]!;
  it.each([
    ["a card without an id", cardSchema, { ...sample.card, id: undefined }, "card — id"],
    ["a card whose title is a list", cardSchema, { ...sample.card, title: ["x"] }, "card — title"],
    ["a placement without its card", placementSchema, { ...sample, card: null }, "placement — card"],
    [
      "a placement whose card has a bad input",
      placementSchema,
      { ...sample, card: { ...sample.card, inputs: [{ name: 3 }] } },
      "placement — card.inputs.0.name",
    ],
    ["an environment without a uuid", environmentSchema, { id: 1, name: "x" }, "environment — uuid"],
    ["a label named by a number", labelSchema, { id: 1, name: 7 }, "label — name"],
    ["a history entry without a type", historyEntrySchema, { id: 1 }, "history entry — type"],
  ] as const)("%s is refused, naming the field", (_, schema, value, where) => {
    const record = where.split(" — ")[0]!;
    const field = where.split(" — ")[1]!;
    let error: unknown = null;
    try {
      parseRecord(schema, record, value);
    } catch (caught) {
      error = caught;
    }
    expect(error).toBeInstanceOf(RecordError);
    expect((error as Error).message).toContain(`Invalid ${record} from the server`);
    expect((error as Error).message).toContain(`${field}:`);
  });

  it("a board answer with a broken column is refused as a whole, not shown half read", () => {
    expect(() => normaliseBoard({ pipelines: [{ id: "one", name: "A" }] })).toThrow(/board column.*0\.id/);
    expect(parseList(labelSchema, "label", undefined)).toEqual([]);
  });
});
