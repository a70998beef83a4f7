/**
 * The workspace records as the API delivers them, one schema each. Answers are parsed here
 * at the boundary (`parseRecord`, `parseList`); everything below uses the inferred types.
 * Every schema keeps fields it does not name, so a newer server's extra data travels on
 * untouched; only the fields the client reads are checked.
 */
import { z } from "zod";

/** Numeric ids; an optimistic record carries a fractional one until the server answers. */
const id = z.number();
const nullableId = id.nullish();
const text = z.string();
const nullableText = z.string().nullish();
/** Flags the server sends as 0/1 (older answers: booleans). */
const flag = z.union([z.number(), z.boolean()]);

export const userEmbedSchema = z.looseObject({
  id,
  name: nullableText,
  profile_photo_path: nullableText,
  color: nullableText,
  icon_color: nullableText,
  letter: nullableText,
  color_icon_enterprise: z.looseObject({ color: nullableText, letter: nullableText }).nullish(),
});
export type UserEmbed = z.infer<typeof userEmbedSchema>;

export const labelSchema = z.looseObject({
  id,
  name: text,
  color: nullableText,
  environment_id: nullableId,
  sort: z.number().nullish(),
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
  sort: z.number().nullish(),
  input_sort: z.number().nullish(),
  hide: flag.nullish(),
  view_option: nullableText,
  options: z.array(optionSelectSchema).nullish(),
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
  sort: z.number().nullish(),
  hide: flag.nullish(),
  view_option: nullableText,
  value: z.union([z.string(), z.number()]).nullish(),
  content: z.union([z.string(), z.number()]).nullish(),
  content_id: nullableId,
  option_select_id: nullableId,
  option_select: z.looseObject({ content: nullableText, color: nullableText }).nullish(),
  option_select_content: nullableText,
  option_select_color: nullableText,
  relation_card_id: nullableId,
  relation_card: z.looseObject({ title: nullableText }).nullish(),
  relation_card_title: nullableText,
  color: nullableText,
  files: z.array(z.unknown()).nullish(),
});
export type InputValue = z.infer<typeof inputValueSchema>;

const pivotEnvironmentSchema = z.looseObject({
  id,
  uuid: nullableText,
  name: nullableText,
  photo: nullableText,
  color: nullableText,
  user_permission: z.looseObject({ role_environment: nullableText }).nullish(),
});

/** A placement as embedded in a card (`card_pivots`). */
export const cardPivotSchema = z.looseObject({
  id: nullableId,
  environment_id: nullableId,
  pipeline_id: nullableId,
  default_environment: flag.nullish(),
  environment: pivotEnvironmentSchema.nullish(),
  column: z.looseObject({ id, name: nullableText, color: nullableText }).nullish(),
});
export type CardPivot = z.infer<typeof cardPivotSchema>;

const appliedLabelSchema = z.looseObject({
  id: nullableId,
  label_card_id: nullableId,
  label_card: z.looseObject({ id: nullableId, name: nullableText, color: nullableText }).nullish(),
});

const assigneeSchema = z.looseObject({
  user_id: nullableId,
  role: nullableText,
  user: userEmbedSchema.nullish(),
});

const counter = z.number().nullish();

export const cardSchema = z.looseObject({
  id,
  uuid: nullableText,
  title: nullableText,
  description: nullableText,
  content: z.unknown().optional(),
  annotation: nullableText,
  email: nullableText,
  phone: nullableText,
  /** The phone is tied to a conversation and may not be changed. */
  phone_block: z.union([z.boolean(), z.number()]).nullish(),
  name: nullableText,
  priority: z.union([z.string(), z.number()]).nullish(),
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
  parent_card: z.looseObject({ uuid: nullableText, title: nullableText }).nullish(),
  card_pivots: z.array(cardPivotSchema).nullish(),
  card_pivots_filtered: z.array(cardPivotSchema).nullish(),
  responsable: z.array(assigneeSchema).nullish(),
  label_cards_active: z.array(appliedLabelSchema).nullish(),
  inputs: z.array(inputValueSchema).nullish(),
  subtasks_count: counter,
  checklist_subtasks_count: counter,
  notes_count: counter,
  comments_count: counter,
  attachments_count: counter,
  checklist_summary: z.looseObject({ done: counter, total: counter }).nullish(),
  last_annex: z.looseObject({ url: nullableText }).nullish(),
  recurrent: z.union([z.boolean(), z.number()]).nullish(),
  recurrent_parent_id: nullableId,
  /** The task's own recurrence settings (read by the recurrence helpers), null for none. */
  recurrent_info: z.unknown().optional(),
  private: z.union([z.boolean(), z.number()]).nullish(),
});
export type Card = z.infer<typeof cardSchema>;

/** A board item: the placement of a card in a column, with the card under `card`. */
export const placementSchema = z.looseObject({
  card_id: id,
  card_pivot_id: nullableId,
  id: nullableId,
  pipeline_id: nullableId,
  sort_card: z.number().nullish(),
  default_environment: flag.nullish(),
  environment_id: nullableId,
  private: z.union([z.boolean(), z.number()]).nullish(),
  client_key: z.string().optional(),
  card: cardSchema,
});
export type Placement = z.infer<typeof placementSchema>;

/** The page envelope of a column's cards. */
export const cardPageSchema = z.looseObject({
  data: z.array(placementSchema),
  total: z.number().nullish(),
  current_page: z.number().nullish(),
  last_page: z.number().nullish(),
  next_cursor: z.string().nullish(),
  has_more: z.boolean().nullish(),
});
export type CardPage = z.infer<typeof cardPageSchema>;

/** A column (pipeline). On the board its cards come under `cards`. */
export const pipelineSchema = z.looseObject({
  id,
  name: text,
  sort: z.number().nullish(),
  color: nullableText,
  photo: nullableText,
  hide: flag.nullish(),
  only_responsable_card: flag.nullish(),
  enterprise_id: nullableId,
  environment_id: nullableId,
  total_cards: z.number().nullish(),
  client_key: z.union([z.string(), z.number()]).optional(),
  is_optimistic: z.boolean().optional(),
  cards: z.union([cardPageSchema, z.array(placementSchema)]).optional(),
});
export type Pipeline = z.infer<typeof pipelineSchema>;

/** A column as the board keeps it: its first page of cards always under `cards`. */
export const boardColumnSchema = pipelineSchema.extend({ cards: cardPageSchema });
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
  lead: z.union([z.boolean(), z.number()]).nullish(),
  user_permission: z
    .looseObject({
      role_environment: nullableText,
      card_painel_size: nullableText,
      annex_grid_size: nullableText,
    })
    .nullish(),
  user_preferences: z.looseObject({}).nullish(),
  card_painel_size: nullableText,
  annex_grid_size: nullableText,
  fields: z
    .looseObject({
      native_fields: z.array(fieldChoiceSchema).nullish(),
      custom_fields: z.array(fieldChoiceSchema).nullish(),
    })
    .nullish(),
  fields_visibility: z.array(z.looseObject({ field: text, view_option: nullableText })).nullish(),
  wp_distribution_type: nullableText,
  wp_selected_users: z.array(z.unknown()).nullish(),
  wp_notification_mode: nullableText,
});
export type Environment = z.infer<typeof environmentSchema>;

export const historyEntrySchema = z.looseObject({
  id: nullableId,
  history_id: nullableId,
  card_id: nullableId,
  type: text,
  user_id: nullableId,
  user: userEmbedSchema.nullish(),
  params: z
    .looseObject({
      field: nullableText,
      old_value: z.unknown().optional(),
      new_value: z.unknown().optional(),
    })
    .nullish(),
  created_at: nullableText,
});
export type HistoryEntry = z.infer<typeof historyEntrySchema>;

/** A record that failed its schema: names the record and the first fields at fault. */
export class RecordError extends Error {
  readonly record: string;
  readonly issues: z.core.$ZodIssue[];
  constructor(record: string, error: z.ZodError) {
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
export function parseRecord<S extends z.ZodType>(schema: S, record: string, value: unknown): z.infer<S> {
  const result = schema.safeParse(value);
  if (!result.success) throw new RecordError(record, result.error);
  return result.data;
}

/** Parses a list of records; a list that is missing reads as empty. */
export function parseList<S extends z.ZodType>(schema: S, record: string, value: unknown): z.infer<S>[] {
  if (value === undefined || value === null) return [];
  return parseRecord(z.array(schema), record, value);
}
