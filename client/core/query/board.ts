import type { QueryClient, QueryKey } from "@tanstack/react-query";
import { emitWindowEvent } from "../shared/events";
import { CardIndex } from "./cardIndex";
import {
  type BoardFamily,
  type CardTarget,
  type Rec,
  familyItems,
  isRec,
  itemMatches,
  makeTarget,
  patchFamilyLists,
  patchMatchingItems,
} from "./cards";

const indexes = new WeakMap<QueryClient, CardIndex>();

/** The card index of a cache, created (indexing what is already cached) on first use. */
export function cardIndexOf(client: QueryClient): CardIndex {
  let index = indexes.get(client);
  if (!index) {
    index = new CardIndex();
    index.attach(client.getQueryCache());
    indexes.set(client, index);
  }
  return index;
}

export function keysForCard(client: QueryClient, cardId: string | number, family: BoardFamily): QueryKey[] {
  return cardIndexOf(client).keysFor(String(cardId), family);
}

/** The keys to patch: the indexed ones when the card is indexed in this family, else every entry. */
function keysToPatch(client: QueryClient, target: CardTarget, family: BoardFamily): QueryKey[] {
  if (target.id !== null) {
    const indexed = keysForCard(client, target.id, family);
    if (indexed.length > 0) return indexed;
  }
  return client
    .getQueryCache()
    .findAll({ queryKey: [family] })
    .map((query) => query.queryKey);
}

/** Sets an entry only when the patch changed it; never creates an entry. */
function patchEntry(client: QueryClient, key: QueryKey, patch: (data: unknown) => unknown): void {
  const data = client.getQueryData(key);
  if (data === undefined) return;
  const next = patch(data);
  if (next !== data) client.setQueryData(key, next);
}

function patchCardEverywhereSilently(
  client: QueryClient,
  target: CardTarget,
  update: (card: Rec) => Rec,
): void {
  const patch = patchMatchingItems(target, update);
  for (const family of ["environment-board", "pipelines-cards", "pipeline-cards-by-column"] as const) {
    for (const key of keysToPatch(client, target, family)) {
      patchEntry(client, key, (data) => patchFamilyLists(family, data, patch));
    }
  }
  for (const query of client.getQueryCache().findAll({ queryKey: ["cardDataV2"] })) {
    patchEntry(client, query.queryKey, (data) =>
      isRec(data) && isRec(data.card) && itemMatches({ card: data.card }, target)
        ? { ...data, card: update(data.card) }
        : data,
    );
  }
}

function firstMatchingCard(client: QueryClient, family: BoardFamily, target: CardTarget): Rec | null {
  for (const query of client.getQueryCache().findAll({ queryKey: [family] })) {
    for (const item of familyItems(family, query.state.data)) {
      if (itemMatches(item, target) && isRec(item)) return isRec(item.card) ? item.card : {};
    }
  }
  return null;
}

const UPDATER_FIRST = [
  "title",
  "description",
  "annotation",
  "priority",
  "date",
  "date_conclusion",
  "due_date",
  "progress",
  "last_annex",
];
const BOARD_FIRST = [
  "subtasks_count",
  "checklist_subtasks_count",
  "notes_count",
  "comments_count",
  "attachments_count",
];

/** The partial card sent with `card-updated`, assembled from the board card, the details card and the updater's result. */
export function assembleCardUpdate(
  target: CardTarget,
  board: Rec | null,
  details: Rec | null,
  fromUpdater: Rec,
): Rec {
  const partial: Rec = {};
  const cardId = target.id ?? board?.id ?? details?.id;
  if (cardId !== undefined) partial.card_id = cardId;
  const pick = (field: string, order: (Rec | null)[]) => {
    for (const source of order) {
      if (source && source[field] !== undefined) {
        partial[field] = source[field];
        return;
      }
    }
  };
  for (const field of UPDATER_FIRST) pick(field, [fromUpdater, board, details]);
  for (const field of BOARD_FIRST) pick(field, [board, details, fromUpdater]);
  if (board && Array.isArray(board.inputs)) partial.inputs = board.inputs;
  else if (fromUpdater.inputs !== undefined) partial.partial_inputs = fromUpdater.inputs;
  pick("responsable", [board, details, fromUpdater]);
  pick("label_cards_active", [board, details, fromUpdater]);
  return partial;
}

/** Applies `update` to the card in every cached board family and raises `card-updated`. */
export function patchCardEverywhere(
  client: QueryClient,
  target: { id?: unknown; uuid?: unknown },
  update: (card: Rec) => Rec,
): void {
  const wanted = makeTarget(target.id, target.uuid);
  if (wanted.id === null && wanted.uuid === null) return;
  patchCardEverywhereSilently(client, wanted, update);
  const board =
    firstMatchingCard(client, "environment-board", wanted) ??
    firstMatchingCard(client, "pipeline-cards-by-column", wanted);
  const details = firstMatchingCard(client, "cardDataV2", wanted);
  emitWindowEvent("card-updated", assembleCardUpdate(wanted, board, details, update({})));
}

const DISTRUSTED_COUNTERS = [
  "attachments_count",
  "last_annex",
  "notes_count",
  "comments_count",
  "subtasks_count",
  "checklist_subtasks_count",
];

const isEmptyContent = (value: unknown) =>
  value === null ||
  value === undefined ||
  value === "" ||
  (Array.isArray(value) && value.length === 0) ||
  (isRec(value) && Object.keys(value).length === 0);

/** The cached card overlaid with the server's, keeping the cached counters and a non-empty cached content. */
export function mergeServerCard(cached: Rec, incoming: Rec): Rec {
  const clean: Rec = Object.fromEntries(
    Object.entries(incoming).filter(([field]) => !DISTRUSTED_COUNTERS.includes(field)),
  );
  if (isEmptyContent(clean.content) && !isEmptyContent(cached.content)) delete clean.content;
  return { ...cached, ...clean };
}

/** Merges a card received from the server into every board family; raises no event. */
export function applyServerCard(client: QueryClient, payload: unknown): void {
  if (!isRec(payload)) return;
  const card = isRec(payload.card) ? payload.card : null;
  const target = makeTarget(payload.card_id ?? payload.id ?? card?.id, card?.uuid ?? payload.uuid);
  if (target.id === null && target.uuid === null) return;
  const incoming = card ?? payload;
  patchCardEverywhereSilently(client, target, (cached) => mergeServerCard(cached, incoming));
}

const BASE_BOARD_KEYS: QueryKey[] = [
  ["environment-board"],
  ["cardDataV2"],
  ["cardHistory"],
  ["pipeline-cards-by-column"],
  ["pipelines-cards"],
];

export function boardKeys(extra: QueryKey[] = []): QueryKey[] {
  const seen = new Set<string>();
  return [...BASE_BOARD_KEYS, ...extra].filter((key) => {
    const text = JSON.stringify(key);
    if (seen.has(text)) return false;
    seen.add(text);
    return true;
  });
}

export async function cancelBoardQueries(client: QueryClient, extra: QueryKey[] = []): Promise<void> {
  await Promise.all(boardKeys(extra).map((queryKey) => client.cancelQueries({ queryKey })));
}

export type Snapshot = [QueryKey, unknown][];

export function snapshotBoardQueries(client: QueryClient, extra: QueryKey[] = []): Snapshot {
  return boardKeys(extra).flatMap((queryKey) => client.getQueriesData({ queryKey }));
}

export function restoreSnapshot(client: QueryClient, snapshot: Snapshot): void {
  for (const [key, data] of snapshot) client.setQueryData(key, data);
}

export interface InvalidateBoardsOptions {
  includeCardDataV2?: boolean;
  refetchType?: "active" | "inactive" | "all" | "none";
  scopes?: string[];
}

export async function invalidateBoards(
  client: QueryClient,
  extra: QueryKey[] = [],
  options: InvalidateBoardsOptions = {},
): Promise<void> {
  const scopes = options.scopes ?? [
    "environment-board",
    "pipelines-cards",
    "pipeline-cards-by-column",
    "cardHistory",
    "dashboard-info",
    ...(options.includeCardDataV2 === false ? [] : ["cardDataV2"]),
  ];
  const keys = [...scopes.map((scope) => [scope] as QueryKey), ...extra];
  await Promise.all(
    keys.map((queryKey) =>
      client.invalidateQueries({ queryKey, refetchType: options.refetchType ?? "active" }),
    ),
  );
}

/**
 * The optimistic-update order in one place: cancel → snapshot → patch → request →
 * (restore on failure | apply the result) → invalidate.
 */
export async function optimisticUpdate<R>(
  client: QueryClient,
  steps: {
    extraKeys?: QueryKey[];
    patch: () => void;
    request: () => Promise<R>;
    applyResult?: (result: R) => void;
    onError?: (error: unknown) => void;
    invalidate?: () => Promise<void>;
  },
): Promise<R> {
  await cancelBoardQueries(client, steps.extraKeys);
  const snapshot = snapshotBoardQueries(client, steps.extraKeys);
  steps.patch();
  try {
    const result = await steps.request();
    steps.applyResult?.(result);
    return result;
  } catch (error) {
    restoreSnapshot(client, snapshot);
    steps.onError?.(error);
    throw error;
  } finally {
    void (steps.invalidate ?? (() => invalidateBoards(client, steps.extraKeys)))();
  }
}
