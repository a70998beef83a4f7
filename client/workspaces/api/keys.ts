/** Query keys of the workspace caches and invalidation by short name. */
import type { QueryClient, QueryKey } from "@tanstack/react-query";

const text = (value: string | number) => String(value);

export interface BoardArgs {
  environmentId: number | string;
  page?: number;
  perPage?: number;
  search?: string;
  order?: "asc" | "desc";
  sortBy?: string;
  filters?: Record<string, unknown>;
  from?: string | null;
  to?: string | null;
}

export const BOARD_PAGE_SIZE = 20;

/** The listing arguments a board key was built from (the inverse of `environmentBoard`). */
export function boardArgsOfKey(key: QueryKey): BoardArgs {
  const [, environmentId, page, perPage, search, order, sortBy, filters, from, to] = key;
  return {
    environmentId: String(environmentId),
    page: typeof page === "number" ? page : 1,
    perPage: typeof perPage === "number" ? perPage : BOARD_PAGE_SIZE,
    search: typeof search === "string" ? search : "",
    order: order === "desc" ? "desc" : "asc",
    sortBy: typeof sortBy === "string" ? sortBy : "sort",
    filters: filters !== null && typeof filters === "object" ? (filters as Record<string, unknown>) : {},
    from: typeof from === "string" ? from : null,
    to: typeof to === "string" ? to : null,
  };
}

/** How long an "allCards" answer stays fresh, wherever that key is read. */
export const ALL_CARDS_STALE_MS = 60_000;

export const workspaceKeys = {
  environmentBoard: (args: BoardArgs): QueryKey => [
    "environment-board",
    text(args.environmentId),
    args.page ?? 1,
    args.perPage ?? BOARD_PAGE_SIZE,
    args.search ?? "",
    args.order ?? "asc",
    args.sortBy ?? "sort",
    args.filters ?? {},
    args.from ?? null,
    args.to ?? null,
  ],
  /**
   * The later pages of one column under one listing (search, order, filters, dates): an
   * infinite query whose `pages` follow the board's first page, so its first page is page 2
   * (or the page after the board's cursor).
   */
  columnPages: (args: BoardArgs, pipelineId: number | string): QueryKey => [
    "pipeline-cards-by-column",
    text(args.environmentId),
    text(pipelineId),
    args.search ?? "",
    args.order ?? "asc",
    args.sortBy ?? "sort",
    args.filters ?? {},
    { from: args.from ?? null, to: args.to ?? null },
    args.perPage ?? BOARD_PAGE_SIZE,
  ],
  pipelinesList: (environmentId: number | string) => ["pipelines-list", text(environmentId)],
  pipelines: (environmentId: number | string) => ["pipelines", text(environmentId)],
  pipelineColumns: (environmentId: number | string) => ["pipeline-columns", text(environmentId)],
  inputs: (environmentId: number | string) => ["inputs", text(environmentId)],
  environmentInputs: (environmentId: number | string) => ["environment-inputs", text(environmentId)],
  environmentTags: (environmentId: number | string) => ["environment-tags", text(environmentId)],
  cardCreators: (scope: "environment" | "enterprise", ownerId: number | string) => [
    "card-creators",
    scope,
    text(ownerId),
  ],
  environments: (enterpriseId: number | string) => ["environments", text(enterpriseId)],
  environmentSearch: (enterpriseId: number | string, term: string) => [
    "environmentSearch",
    text(enterpriseId),
    term,
  ],
  cardDataV2: (cardUuid: string) => ["cardDataV2", cardUuid],
  cardData: (cardId: number | string) => ["cardData", text(cardId)],
  cardHistory: (cardUuid: string) => ["cardHistory", cardUuid],
  cardComments: (cardId: number | string) => ["cardComments", text(cardId)],
  cardAttachments: (cardUuid: string) => ["cardAttachments", cardUuid],
  cardNotes: (cardId: number | string) => ["cardNotes", text(cardId)],
  cardWpStatus: (cardId: number | string) => ["cardWpStatus", text(cardId)],
  subtask: (cardId: number | string) => ["subtask", text(cardId)],
  checklist: (cardId: number | string) => ["checklist", text(cardId)],
  columnVisibility: (environmentId: number | string) => ["column-visibility", text(environmentId)],
  hideEmptyInputs: (environmentId: number | string) => ["hiddeninputnull", text(environmentId)],
  moveDialogEnvironments: (enterpriseId: number | string) => [
    "environments",
    text(enterpriseId),
    "move-dialog",
  ],
  /**
   * Tasks of the whole enterprise for one search text (empty: the unsearched list). The data
   * is `{pages, pageParams}` with the server's page answers, as an infinite query keeps it.
   */
  allCards: (enterpriseId: number | string, searchTerm: string) => [
    "allCards",
    text(enterpriseId),
    { searchTerm },
  ],
  enterpriseCards: (enterpriseId: number | string, search: string) => [
    "all-card",
    text(enterpriseId),
    search,
  ],
} satisfies Record<string, (...args: never[]) => QueryKey>;

export const KEY_NAMES = {
  inbox: ["inbox"],
  cardData: ["cardData"],
  pipelinesCards: ["pipelines-cards"],
  pipelineCardsByColumn: ["pipeline-cards-by-column"],
  environmentBoard: ["environment-board"],
  cardDataV2: ["cardDataV2"],
  cardHistory: ["cardHistory"],
  cardCreators: ["card-creators"],
  allCards: ["allCards"],
} as const;

export type KeyName = keyof typeof KEY_NAMES;
type RefetchType = "active" | "inactive" | "all" | "none";

/** Invalidates every key starting with each named prefix. */
export async function invalidateByName(
  client: QueryClient,
  names: KeyName[],
  refetchType: RefetchType = "active",
): Promise<void> {
  await Promise.all(
    names.map((name) => client.invalidateQueries({ queryKey: KEY_NAMES[name], refetchType })),
  );
}

export async function cancelByName(client: QueryClient, names: KeyName[]): Promise<void> {
  await Promise.all(names.map((name) => client.cancelQueries({ queryKey: KEY_NAMES[name] })));
}

/** The keys of the default board scope, plus extras, without duplicates (by JSON text). */
export function defaultBoardScope(extra: QueryKey[] = [], includeCardDataV2 = true): QueryKey[] {
  const keys: QueryKey[] = [
    ["environment-board"],
    ["pipelines-cards"],
    ["pipeline-cards-by-column"],
    ["cardHistory"],
    ["dashboard-info"],
    ...(includeCardDataV2 ? [["cardDataV2"]] : []),
    ...extra,
  ];
  const seen = new Set<string>();
  return keys.filter((key) => {
    const json = JSON.stringify(key);
    if (seen.has(json)) return false;
    seen.add(json);
    return true;
  });
}

export async function invalidateBoardScope(
  client: QueryClient,
  options: { extra?: QueryKey[]; includeCardDataV2?: boolean; refetchType?: RefetchType } = {},
): Promise<void> {
  await Promise.all(
    defaultBoardScope(options.extra, options.includeCardDataV2 ?? true).map((queryKey) =>
      client.invalidateQueries({ queryKey, refetchType: options.refetchType ?? "active" }),
    ),
  );
}
