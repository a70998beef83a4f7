import type { Overview, Paged } from "./api";

/** The filters of the workspace list and the `tab` values that name them. */
export type Filter = "all" | "active_workspaces" | "invites" | "deleted_workspaces";

const TAB_OF: Record<Filter, string | null> = {
  all: null,
  active_workspaces: "ativos",
  invites: "convites",
  deleted_workspaces: "excluidos",
};

export const FILTERS = Object.keys(TAB_OF) as Filter[];

/** The filter a `tab` parameter names; anything unknown (or none) is "all". */
export function filterOfTab(tab: string | null | undefined): Filter {
  return FILTERS.find((filter) => TAB_OF[filter] !== null && TAB_OF[filter] === tab) ?? "all";
}

/** The address of a filter: "all" drops the parameter. */
export function pathOfFilter(filter: Filter): string {
  const tab = TAB_OF[filter];
  return tab ? `/manage-enterprises?tab=${tab}` : "/manage-enterprises";
}

export type Section = "pending" | "active" | "invites" | "deleted";

/** The sections a filter shows, in screen order. */
export function sectionsOf(filter: Filter): Section[] {
  switch (filter) {
    case "active_workspaces":
      return ["pending", "active"];
    case "invites":
      return ["invites"];
    case "deleted_workspaces":
      return ["deleted"];
    default:
      return ["pending", "active", "invites", "deleted"];
  }
}

// The order in which "load more" walks the lists.
const LIST_ORDER = [
  "enterprises",
  "enterprises_pending",
  "enterprises_to_restore",
  "pending_invites",
  "connection_invites",
] as const satisfies readonly (keyof Overview)[];

/** The page after `last`: one past the first list (in the overview's order) that has more, else none. */
export function nextPage(last: Overview): number | undefined {
  for (const key of LIST_ORDER) {
    const list: Paged<unknown> = last[key];
    if (list.paged && list.current_page < list.last_page) return list.current_page + 1;
  }
  return undefined;
}

/** The filters' counts from the first page: each list counts its `total` when paged, else its length. */
export function filterCounts(first: Overview | undefined): Record<Filter, number> {
  const count = (list: Paged<unknown> | undefined) => (list ? (list.paged ? list.total : list.data.length) : 0);
  const active = count(first?.enterprises) + count(first?.enterprises_pending);
  const invites = count(first?.pending_invites) + count(first?.connection_invites);
  const deleted = count(first?.enterprises_to_restore);
  return { all: active + invites + deleted, active_workspaces: active, invites, deleted_workspaces: deleted };
}

/** One list gathered over every loaded page, without repeating an entry a later page sent again. */
export function gather<T extends { uuid: string }>(pages: Overview[], pick: (page: Overview) => Paged<T>): T[] {
  const seen = new Set<string>();
  const out: T[] = [];
  for (const page of pages)
    for (const item of pick(page).data) {
      if (seen.has(item.uuid)) continue;
      seen.add(item.uuid);
      out.push(item);
    }
  return out;
}

/** Whether the "create a workspace" button shows: set-up done, nothing in creation, no active search. */
export function canOfferCreate(onboardingDone: boolean, pendingCount: number, activeSearch: string): boolean {
  return onboardingDone && pendingCount === 0 && activeSearch.trim() === "";
}
