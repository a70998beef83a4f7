/** The palette's queries: environment list and search, the task search (every page, capped), column names. */
import { keepPreviousData, useQueries, useQuery, useQueryClient } from "@tanstack/react-query";
import { useMemo } from "react";
import { isRec, type Rec } from "@/core/query/cards";
import { ALL_CARDS_STALE_MS, workspaceKeys } from "../api/keys";
import { reduceSearch } from "../model/search";
import { useFolders } from "../tree/folders";
import { searchApi } from "./api";
import {
  columnRecords,
  columnsOfAnswer,
  dedupeByUuid,
  environmentResults,
  environmentsOfAnswer,
  flattenTree,
  recentEnvironments,
  taskColumnId,
  taskEnvironmentId,
  taskPlace,
  taskResults,
  type ColumnInfo,
  type TaskPlace,
  type PaletteEnvironment,
} from "./model";
import { fetchEveryPage, hasMorePages, itemsOf, TASK_SEARCH_PAGE_CAP, type AllCardsData } from "./paging";

const ENVIRONMENTS_STALE_MS = 5 * 60_000;
const COLUMNS_STALE_MS = 10 * 60_000;

/** The "allCards" query of one search text: page 1 for the unsearched list, every page (capped) otherwise. */
export function allCardsQuery(enterpriseId: number, searchTerm: string) {
  return {
    queryKey: workspaceKeys.allCards(enterpriseId, searchTerm),
    staleTime: ALL_CARDS_STALE_MS,
    queryFn: ({ signal }: { signal?: AbortSignal }): Promise<AllCardsData> =>
      fetchEveryPage(
        (page, pageSignal) => searchApi.allCardsPage(enterpriseId, searchTerm, page, pageSignal),
        {
          signal,
          cap: searchTerm === "" ? 1 : TASK_SEARCH_PAGE_CAP,
        },
      ),
  };
}

/** Column id to column, from every cached column list. */
function cachedColumns(client: ReturnType<typeof useQueryClient>): Map<number, ColumnInfo> {
  const map = new Map<number, ColumnInfo>();
  for (const [key, data] of client.getQueriesData({ queryKey: ["pipelines-list"] })) {
    const environmentId = Number(key[1]);
    for (const column of columnsOfAnswer(data, Number.isInteger(environmentId) ? environmentId : null))
      map.set(column.id, column);
  }
  return map;
}

export interface TaskRowData {
  card: Rec;
  place: TaskPlace;
}

export interface PaletteData {
  /** Environments to list for the text (the recent ones without text), at most MAX_ROWS. */
  environments: PaletteEnvironment[];
  /** More environments matched than are listed. */
  environmentsMore: boolean;
  environmentsLoading: boolean;
  /** Tasks to list for the text (the first few of the unsearched list without text), with their place. */
  taskRows: TaskRowData[];
  /** More tasks matched than are listed, or the page cap stopped the search with pages left. */
  tasksMore: boolean;
  tasksLoading: boolean;
  /** The rows shown are the last text's while the new text's answers load. */
  refreshing: boolean;
  failed: boolean;
  /** Every environment known (list and tree). */
  known: PaletteEnvironment[];
  folderName: (folderId: number) => string | null;
  columnEnvironment: (columnId: number) => number | null;
}

/** Rows listed per group at most; a longer text narrows the rest. */
export const MAX_ROWS = 50;

/** Items shown without text. */
const FIRST_TASKS = 5;

export function usePaletteData(enterpriseId: number, term: string, open: boolean): PaletteData {
  const client = useQueryClient();
  const enabled = open && enterpriseId > 0;
  const serverTerm = reduceSearch(term);

  const list = useQuery({
    queryKey: workspaceKeys.environments(enterpriseId),
    enabled,
    staleTime: ENVIRONMENTS_STALE_MS,
    queryFn: ({ signal }) => searchApi.environments(enterpriseId, null, signal),
    select: environmentsOfAnswer,
  });
  const serverEnvironments = useQuery({
    queryKey: workspaceKeys.environmentSearch(enterpriseId, serverTerm),
    enabled: enabled && serverTerm !== "",
    staleTime: ENVIRONMENTS_STALE_MS,
    queryFn: ({ signal }) => searchApi.environments(enterpriseId, serverTerm, signal),
    select: environmentsOfAnswer,
    placeholderData: keepPreviousData,
  });
  // while a new text loads, the last answer stays on screen (filtered by the new text)
  const cards = useQuery({
    ...allCardsQuery(enterpriseId, serverTerm),
    enabled,
    placeholderData: keepPreviousData,
  });

  const folders = useFolders();
  const tree = useMemo(() => flattenTree(folders.data), [folders.data]);
  const known = useMemo(
    () => dedupeByUuid([...tree.environments, ...(list.data ?? [])]),
    [tree.environments, list.data],
  );

  const allEnvironments = useMemo(() => {
    if (term.trim() === "") return recentEnvironments(list.data ?? []);
    return environmentResults(known, serverEnvironments.data ?? [], term);
  }, [known, list.data, serverEnvironments.data, term]);
  const environments = useMemo(() => allEnvironments.slice(0, MAX_ROWS), [allEnvironments]);

  const allTasks = useMemo(() => {
    const items = itemsOf(cards.data);
    return term.trim() === "" ? taskResults(items, "").slice(0, FIRST_TASKS) : taskResults(items, term);
  }, [cards.data, term]);
  const tasks = useMemo(() => allTasks.slice(0, MAX_ROWS), [allTasks]);

  // column names: from placements when given, else each shown environment's column list
  const environmentIds = useMemo(() => {
    const ids = new Set<number>();
    for (const card of tasks) {
      const hasColumnName =
        Array.isArray(card.card_pivots) && card.card_pivots.some((p) => isRec(p) && isRec(p.column));
      const environmentId = taskEnvironmentId(card);
      if (!hasColumnName && environmentId !== null && taskColumnId(card) !== null) ids.add(environmentId);
    }
    return [...ids].sort((a, b) => a - b);
  }, [tasks]);
  const columnLists = useQueries({
    queries: environmentIds.map((environmentId) => ({
      queryKey: workspaceKeys.pipelinesList(environmentId),
      enabled,
      staleTime: COLUMNS_STALE_MS,
      queryFn: async ({ signal }: { signal?: AbortSignal }) =>
        columnRecords(await searchApi.columns(environmentId, signal)),
    })),
  });
  const columnsReady = columnLists.filter((query) => query.isSuccess).length;
  const columns = useMemo(
    () => cachedColumns(client),
    [client, columnsReady, open], // eslint-disable-line react-hooks/exhaustive-deps
  );

  return useMemo(() => {
    const folderNames = new Map(tree.folders.map((folder) => [folder.id, folder.name]));
    const byId = new Map(known.map((environment) => [environment.id, environment]));
    const folderName = (folderId: number) => folderNames.get(folderId) ?? null;
    const columnName = (columnId: number) => columns.get(columnId)?.name ?? null;
    return {
      environments,
      environmentsMore: allEnvironments.length > environments.length,
      environmentsLoading: list.isPending && enabled,
      taskRows: tasks.map((card) => ({
        card,
        place: taskPlace(card, {
          environmentById: (environmentId) => byId.get(environmentId) ?? null,
          folderName,
          columnName,
        }),
      })),
      tasksMore: allTasks.length > tasks.length || (term !== "" && hasMorePages(cards.data)),
      tasksLoading: cards.isPending && enabled,
      refreshing: cards.isPlaceholderData || serverEnvironments.isPlaceholderData,
      failed: list.isError || cards.isError,
      known,
      folderName,
      columnEnvironment: (columnId: number) => columns.get(columnId)?.environmentId ?? null,
    };
  }, [
    tree.folders,
    known,
    columns,
    environments,
    allEnvironments.length,
    list.isPending,
    list.isError,
    enabled,
    tasks,
    allTasks.length,
    term,
    cards.data,
    cards.isPending,
    cards.isPlaceholderData,
    cards.isError,
    serverEnvironments.isPlaceholderData,
  ]);
}
