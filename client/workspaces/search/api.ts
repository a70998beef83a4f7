/** The requests of the global search, each taking the query's abort signal. */
import { toServiceError } from "@/core/api/errors";
import { mainApi } from "@/core/api/instances";
import { apiPath, id } from "../api/path";

async function get(path: string, params: Record<string, string | number>, signal?: AbortSignal) {
  try {
    return (await mainApi.get(path, { params, signal })).data;
  } catch (error) {
    // screens expect the plain ServiceError object, not an Error instance
    // eslint-disable-next-line @typescript-eslint/only-throw-error
    throw toServiceError(error);
  }
}

export const searchApi = {
  /** One page of the enterprise's tasks whose title holds `search` (empty: all of them). */
  allCardsPage: (enterpriseId: number, search: string, page: number, signal?: AbortSignal) =>
    get(apiPath`/card/all-card/${id(enterpriseId)}`, { search, page }, signal),
  /** The environments the user sees in the enterprise, optionally those whose name holds `search`. */
  environments: (enterpriseId: number, search: string | null, signal?: AbortSignal) =>
    get(
      "/environment/user",
      search ? { enterprise_id: enterpriseId, search } : { enterprise_id: enterpriseId },
      signal,
    ),
  /** The columns of one environment. */
  columns: (environmentId: number, signal?: AbortSignal) =>
    get(apiPath`/pipeline/get-all/${id(environmentId)}`, {}, signal),
  /** One card with its relations (placements, columns, parents). */
  cardWithRelations: (cardId: number, signal?: AbortSignal) =>
    get(apiPath`/card/get-with-relatition/${id(cardId)}`, {}, signal),
};
