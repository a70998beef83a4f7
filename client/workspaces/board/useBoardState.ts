/** Per-board view state kept outside the cache: later column pages, collapsed columns, field visibility. */
import { useQuery, useQueryClient } from "@tanstack/react-query";
import { z } from "zod/mini";
import { useCallback, useEffect, useRef, useState, useSyncExternalStore } from "react";
import { readJson, removeKey, writeJson } from "@/core/shared/storage";
import { cardApi } from "../api/cardApi";
import { workspaceKeys, type BoardArgs } from "../api/keys";
import type { ColumnPage, ColumnPages } from "../model/columnCache";
import { inputSchema, parseList, type InputDefinition } from "../model/records";
import { readVisibilityMap, visibilityMapKey } from "./fieldVisibility";

/**
 * The cached later pages of the board's columns under exactly the board's listing (search,
 * order, sort, filters and dates), following cache changes.
 */
export function useColumnPages(args: BoardArgs | null): ColumnPage[] {
  const client = useQueryClient();
  const cache = client.getQueryCache();
  const snapshot = useRef<ColumnPage[]>([]);
  const read = useCallback(() => {
    if (!args) return snapshot.current;
    // the listing part of a column key: everything after the column id
    const listing = JSON.stringify(workspaceKeys.columnPages(args, 0).slice(3));
    const pages = cache
      .findAll({ queryKey: ["pipeline-cards-by-column", String(args.environmentId)] })
      .filter((query) => JSON.stringify(query.queryKey.slice(3)) === listing)
      .flatMap((query) => (query.state.data as ColumnPages | undefined)?.pages ?? []);
    const previous = snapshot.current;
    if (pages.length === previous.length && pages.every((page, index) => page === previous[index]))
      return previous;
    snapshot.current = pages;
    return pages;
  }, [args, cache]);
  return useSyncExternalStore((notify) => cache.subscribe(notify), read, read);
}

/** The column-visibility answer: the map under `data.data` (older answers: under `data`). */
const visibilityMap = z.record(z.string(), z.unknown());
const visibilityAnswerSchema = z.looseObject({
  data: z.nullish(z.union([z.looseObject({ data: z.optional(visibilityMap) }), visibilityMap])),
});

const collapsedKey = (enterpriseId: number, environmentId: number) =>
  `kanban_pipeline_collapsed_v1_${enterpriseId}_${environmentId}`;

/** Collapsed columns by key, saved per enterprise and environment (only true entries; removed when empty). */
export function useCollapsed(enterpriseId: number | null, environmentId: number | null) {
  const storageKey =
    enterpriseId !== null && environmentId !== null ? collapsedKey(enterpriseId, environmentId) : null;
  const [state, setState] = useState<{ key: string | null; value: Record<string, true> }>({
    key: null,
    value: {},
  });
  let collapsed = state.value;
  if (state.key !== storageKey) {
    const stored = storageKey ? readJson("local", storageKey) : null;
    collapsed = {};
    if (stored !== null && typeof stored === "object")
      for (const [key, on] of Object.entries(stored)) if (on === true) collapsed[key] = true;
    setState({ key: storageKey, value: collapsed });
  }
  const set = useCallback(
    (columnKey: string, on: boolean) => {
      setState((current) => {
        const value: Record<string, true> = {};
        for (const key of Object.keys(current.value)) if (key !== columnKey) value[key] = true;
        if (on) value[columnKey] = true;
        if (storageKey) {
          if (Object.keys(value).length === 0) removeKey("local", storageKey);
          else writeJson("local", storageKey, value);
        }
        return { key: current.key, value };
      });
    },
    [storageKey, setState],
  );
  return [collapsed, set] as const;
}

/** The card-field visibility map: local first, replaced by a non-empty server copy; saved 1 s after the last toggle. */
export function useVisibilityMap(environmentUuid: string | null, environmentId: number | null) {
  const [map, setMap] = useState<Record<string, boolean>>(() =>
    environmentUuid ? readVisibilityMap(environmentUuid) : {},
  );
  const [forUuid, setForUuid] = useState(environmentUuid);
  if (forUuid !== environmentUuid) {
    setForUuid(environmentUuid);
    setMap(environmentUuid ? readVisibilityMap(environmentUuid) : {});
  }
  useQuery({
    queryKey: workspaceKeys.columnVisibility(environmentId ?? 0),
    enabled: environmentId !== null,
    staleTime: 60_000,
    queryFn: async () => {
      const answer = await cardApi.columnVisibility();
      const visibility = visibilityAnswerSchema.safeParse(answer);
      const data = visibility.success ? visibility.data.data : null;
      const inner = data && "data" in data && data.data ? data.data : data;
      const next: Record<string, boolean> = {};
      for (const [key, value] of Object.entries(inner ?? {}))
        if (typeof value === "boolean") next[key] = value;
      // a non-empty server copy replaces the local map
      if (Object.keys(next).length > 0 && environmentUuid) {
        writeJson("local", visibilityMapKey(environmentUuid), next);
        setMap(next);
      }
      return answer ?? null;
    },
  });
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);
  useEffect(
    () => () => {
      if (timer.current) clearTimeout(timer.current);
    },
    [],
  );
  const toggle = useCallback(
    (field: string, on: boolean) => {
      setMap((current) => {
        const next = { ...current, [field]: on };
        if (environmentUuid) writeJson("local", visibilityMapKey(environmentUuid), next);
        if (timer.current) clearTimeout(timer.current);
        timer.current = setTimeout(
          () => void cardApi.saveColumnVisibility(next).catch(() => undefined),
          1000,
        );
        return next;
      });
    },
    [environmentUuid],
  );
  return [map, toggle] as const;
}

const NO_INPUTS: InputDefinition[] = [];

/** The environment's input definitions; a non-positive id never runs the query. */
export function useInputDefinitions(environmentId: number | null): InputDefinition[] {
  const query = useQuery({
    queryKey: workspaceKeys.inputs(environmentId ?? 0),
    enabled: environmentId !== null && environmentId > 0,
    staleTime: 60_000,
    refetchOnWindowFocus: false,
    refetchOnReconnect: false,
    queryFn: async () => {
      if (environmentId === null || !Number.isInteger(environmentId) || environmentId <= 0)
        throw new Error("inputs: invalid environmentPivot");
      const answer = await cardApi.inputs(environmentId);
      return parseList(inputSchema, "input", answer.inputs);
    },
  });
  return query.data ?? NO_INPUTS;
}
