/**
 * The workspace records as the API delivers them, one schema each. Answers are parsed here
 * at the boundary (`parseRecord`, `parseList`); everything below uses the inferred types.
 * Every schema keeps fields it does not name, so a newer server's extra data travels on
 * untouched; only the fields the client reads are checked.
 */
import { z } from "zod/mini";

/** Numeric ids; an optimistic record carries a fractional one until the server answers. */
const id = z.number();
const nullableId = z.nullish(id);
const text = z.string();
const nullableText = z.nullish(z.string());
/** Flags the server sends as 0/1 (older answers: booleans). */
const flag = z.union([z.number(), z.boolean()]);

export const userEmbedSchema = z.looseObject({
  id,
  name: nullableText,
  profile_photo_path: nullableText,
  color: nullableText,
  icon_color: nullableText,
  letter: nullableText,
  color_icon_enterprise: z.nullish(z.looseObject({ color: nullableText, letter: nullableText })),
});
export type UserEmbed = z.infer<typeof userEmbedSchema>;

export const labelSchema = z.looseObject({
  id,
  name: text,
  color: nullableText,
  environment_id: nullableId,
  sort: z.nullish(z.number()),
});
export type Label = z.infer<typeof labelSchema>;

/** A select option of an input. */
export const optionSelectSchema = z.looseObject({
  id: nullableId,
  content: nullableText,
  color: nullableText,
  input_card_id: nullableId,
});
export type OptionSelect = z.infer<typeof optionSelectSchema>;

/** An input (custom field) definition of an environment. */
export const inputSchema = z.looseObject({
  id: nullableId,
  input_card_id: nullableId,
  input_id: nullableId,
  name: text,
  type: text,
  sort: z.nullish(z.number()),
  input_sort: z.nullish(z.number()),
  hide: z.nullish(flag),
  view_option: nullableText,
  options: z.nullish(z.array(optionSelectSchema)),
  relation_environment_id: nullableId,
  enterprise_id: nullableId,
  environment_id: nullableId,
});
export type InputDefinition = z.infer<typeof inputSchema>;

/** The value of an input on a card: the identity of its input plus what was filled in. */
export const inputValueSchema = z.looseObject({
  input_card_id: nullableId,
  input_id: nullableId,
  id: nullableId,
  name: nullableText,
  type: nullableText,
  sort: z.nullish(z.number()),
  hide: z.nullish(flag),
  view_option: nullableText,
  value: z.nullish(z.union([z.string(), z.number()])),
  content: z.nullish(z.union([z.string(), z.number()])),
  content_id: nullableId,
  option_select_id: nullableId,
  option_select: z.nullish(z.looseObject({ content: nullableText, color: nullableText })),
  option_select_content: nullableText,
  option_select_color: nullableText,
  relation_card_id: nullableId,
  relation_card: z.nullish(z.looseObject({ title: nullableText })),
  relation_card_title: nullableText,
  color: nullableText,
  files: z.nullish(z.array(z.unknown())),
});
export type InputValue = z.infer<typeof inputValueSchema>;

const pivotEnvironmentSchema = z.looseObject({
  id,
  uuid: nullableText,
  name: nullableText,
  photo: nullableText,
  color: nullableText,
  user_permission: z.nullish(z.looseObject({ role_environment: nullableText })),
});

/** A placement as embedded in a card (`card_pivots`). */
export const cardPivotSchema = z.looseObject({
  id: nullableId,
  environment_id: nullableId,
  pipeline_id: nullableId,
  default_environment: z.nullish(flag),
  environment: z.nullish(pivotEnvironmentSchema),
  column: z.nullish(z.looseObject({ id, name: nullableText, color: nullableText })),
});
export type CardPivot = z.infer<typeof cardPivotSchema>;

const appliedLabelSchema = z.looseObject({
  id: nullableId,
  label_card_id: nullableId,
  label_card: z.nullish(z.looseObject({ id: nullableId, name: nullableText, color: nullableText })),
});

const assigneeSchema = z.looseObject({
  user_id: nullableId,
  role: nullableText,
  user: z.nullish(userEmbedSchema),
});

const counter = z.nullish(z.number());

export const cardSchema = z.looseObject({
  id,
  uuid: nullableText,
  title: nullableText,
  description: nullableText,
  content: z.optional(z.unknown()),
  annotation: nullableText,
  email: nullableText,
  phone: nullableText,
  /** The phone is tied to a conversation and may not be changed. */
  phone_block: z.nullish(z.union([z.boolean(), z.number()])),
  name: nullableText,
  priority: z.nullish(z.union([z.string(), z.number()])),
  date: nullableText,
  due_date: nullableText,
  start_date: nullableText,
  end_date: nullableText,
  date_conclusion: nullableText,
  progress: nullableText,
  status: nullableText,
  created_at: nullableText,
  updated_at: nullableText,
  deleted_at: nullableText,
  user_id: nullableId,
  pipeline_id: nullableId,
  parent_card_id: nullableId,
  parent_card: z.nullish(z.looseObject({ uuid: nullableText, title: nullableText })),
  card_pivots: z.nullish(z.array(cardPivotSchema)),
  card_pivots_filtered: z.nullish(z.array(cardPivotSchema)),
  responsable: z.nullish(z.array(assigneeSchema)),
  label_cards_active: z.nullish(z.array(appliedLabelSchema)),
  inputs: z.nullish(z.array(inputValueSchema)),
  subtasks_count: counter,
  checklist_subtasks_count: counter,
  notes_count: counter,
  comments_count: counter,
  attachments_count: counter,
  checklist_summary: z.nullish(z.looseObject({ done: counter, total: counter })),
  last_annex: z.nullish(z.looseObject({ url: nullableText })),
  recurrent: z.nullish(z.union([z.boolean(), z.number()])),
  recurrent_parent_id: nullableId,
  /** The task's own recurrence settings (read by the recurrence helpers), null for none. */
  recurrent_info: z.optional(z.unknown()),
  private: z.nullish(z.union([z.boolean(), z.number()])),
});
export type Card = z.infer<typeof cardSchema>;

/** A board item: the placement of a card in a column, with the card under `card`. */
export const placementSchema = z.looseObject({
  card_id: id,
  card_pivot_id: nullableId,
  id: nullableId,
  pipeline_id: nullableId,
  sort_card: z.nullish(z.number()),
  default_environment: z.nullish(flag),
  environment_id: nullableId,
  private: z.nullish(z.union([z.boolean(), z.number()])),
  client_key: z.optional(z.string()),
  card: cardSchema,
});
export type Placement = z.infer<typeof placementSchema>;

/** The page envelope of a column's cards. */
export const cardPageSchema = z.looseObject({
  data: z.array(placementSchema),
  total: z.nullish(z.number()),
  current_page: z.nullish(z.number()),
  last_page: z.nullish(z.number()),
  next_cursor: z.nullish(z.string()),
  has_more: z.nullish(z.boolean()),
});
export type CardPage = z.infer<typeof cardPageSchema>;

/** A column (pipeline). On the board its cards come under `cards`. */
export const pipelineSchema = z.looseObject({
  id,
  name: text,
  sort: z.nullish(z.number()),
  color: nullableText,
  photo: nullableText,
  hide: z.nullish(flag),
  only_responsable_card: z.nullish(flag),
  enterprise_id: nullableId,
  environment_id: nullableId,
  total_cards: z.nullish(z.number()),
  client_key: z.optional(z.union([z.string(), z.number()])),
  is_optimistic: z.optional(z.boolean()),
  cards: z.optional(z.union([cardPageSchema, z.array(placementSchema)])),
});
export type Pipeline = z.infer<typeof pipelineSchema>;

/** A column as the board keeps it: its first page of cards always under `cards`. */
export const boardColumnSchema = z.extend(pipelineSchema, { cards: cardPageSchema });
export type BoardColumn = z.infer<typeof boardColumnSchema>;

const fieldChoiceSchema = z.looseObject({ key: text, label: nullableText, view_option: nullableText });

export const environmentSchema = z.looseObject({
  id,
  uuid: text,
  name: text,
  photo: nullableText,
  color: nullableText,
  folder_id: nullableId,
  enterprise_id: nullableId,
  lead: z.nullish(z.union([z.boolean(), z.number()])),
  user_permission: z.nullish(
    z.looseObject({
      role_environment: nullableText,
      card_painel_size: nullableText,
      annex_grid_size: nullableText,
    }),
  ),
  user_preferences: z.nullish(z.looseObject({})),
  card_painel_size: nullableText,
  annex_grid_size: nullableText,
  fields: z.nullish(
    z.looseObject({
      native_fields: z.nullish(z.array(fieldChoiceSchema)),
      custom_fields: z.nullish(z.array(fieldChoiceSchema)),
    }),
  ),
  fields_visibility: z.nullish(z.array(z.looseObject({ field: text, view_option: nullableText }))),
  wp_distribution_type: nullableText,
  wp_selected_users: z.nullish(z.array(z.unknown())),
  wp_notification_mode: nullableText,
});
export type Environment = z.infer<typeof environmentSchema>;

export const historyEntrySchema = z.looseObject({
  id: nullableId,
  history_id: nullableId,
  card_id: nullableId,
  type: text,
  user_id: nullableId,
  user: z.nullish(userEmbedSchema),
  params: z.nullish(
    z.looseObject({
      field: nullableText,
      old_value: z.optional(z.unknown()),
      new_value: z.optional(z.unknown()),
    }),
  ),
  created_at: nullableText,
});
export type HistoryEntry = z.infer<typeof historyEntrySchema>;

/** A record that failed its schema: names the record and the first fields at fault. */
export class RecordError extends Error {
  readonly record: string;
  readonly issues: z.core.$ZodIssue[];
  constructor(record: string, error: z.core.$ZodError) {
    const where = error.issues
      .slice(0, 3)
      .map((issue) => `${issue.path.join(".") || "(root)"}: ${issue.message}`)
      .join("; ");
    super(`Invalid ${record} from the server — ${where}`);
    this.name = "RecordError";
    this.record = record;
    this.issues = error.issues;
  }
}

/** Parses one record or throws a `RecordError` naming it. */
export function parseRecord<S extends z.ZodMiniType>(schema: S, record: string, value: unknown): z.infer<S> {
  const result = schema.safeParse(value);
  if (!result.success) throw new RecordError(record, result.error);
  return result.data;
}

/** Parses a list of records; a list that is missing reads as empty. */
export function parseList<S extends z.ZodMiniType>(schema: S, record: string, value: unknown): z.infer<S>[] {
  if (value === undefined || value === null) return [];
  return parseRecord(z.array(schema), record, value);
}
