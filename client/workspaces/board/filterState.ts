/**
 * The board's URL state (its `board_` query parameters: search, sort and filters) kept per
 * environment for the browser tab, so leaving an environment and coming back finds the board
 * as it was left.
 */
import { readText, removeKey, writeText } from "@/core/shared/storage";

export const BOARD_PARAM_PREFIX = "board_";

/** The board's search parameter. */
export const BOARD_SEARCH_PARAM = `${BOARD_PARAM_PREFIX}search`;

export const boardFilterKey = (environmentUuid: string) => `view-filters:board_${environmentUuid}`;

const isBoardParam = (name: string) =>
  name.startsWith(BOARD_PARAM_PREFIX) && name.length > BOARD_PARAM_PREFIX.length;

/** Only the board's own parameters of `params`, in their order. */
export function boardParams(params: URLSearchParams): URLSearchParams {
  const kept = new URLSearchParams();
  for (const [name, value] of params) if (isBoardParam(name)) kept.append(name, value);
  return kept;
}

export function hasBoardParams(params: URLSearchParams): boolean {
  return [...params.keys()].some(isBoardParam);
}

/** `params` without the board's parameters. */
export function withoutBoardParams(params: URLSearchParams): URLSearchParams {
  const kept = new URLSearchParams();
  for (const [name, value] of params) if (!isBoardParam(name)) kept.append(name, value);
  return kept;
}

/**
 * What the URL becomes when the board shows environment `saved` belongs to, or null when it
 * stays as it is. Without any board parameter the saved state comes back. With some, on a
 * switch from another environment they were that environment's and are cleared; on a first
 * entry (a link or a reload) they are what was asked for and stay.
 */
export function paramsOnEnter(
  current: URLSearchParams,
  saved: URLSearchParams | null,
  switched: boolean,
): URLSearchParams | null {
  if (hasBoardParams(current)) return switched ? withoutBoardParams(current) : null;
  if (!saved || !hasBoardParams(saved)) return null;
  const next = new URLSearchParams(current);
  for (const [name, value] of saved) next.append(name, value);
  return next;
}

/** The state saved for an environment; anything but board parameters in it is ignored. */
export function readBoardState(environmentUuid: string): URLSearchParams | null {
  const text = readText("session", boardFilterKey(environmentUuid));
  if (text === null) return null;
  const saved = boardParams(new URLSearchParams(text));
  return hasBoardParams(saved) ? saved : null;
}

/** Saves the board parameters of `params` for an environment; none removes the entry. */
export function saveBoardState(environmentUuid: string, params: URLSearchParams): void {
  const state = boardParams(params);
  if (hasBoardParams(state)) writeText("session", boardFilterKey(environmentUuid), state.toString());
  else removeKey("session", boardFilterKey(environmentUuid));
}
