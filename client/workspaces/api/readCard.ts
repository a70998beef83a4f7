/** Reading one card by its uuid, through the fallback routes when the main one fails. */
import { mainApi } from "@/core/api/instances";
import { z } from "zod/mini";
import { isCardUuid } from "../model/card";
import { cardSchema, type Card } from "../model/records";
import { apiPath, uuid } from "./path";

/** The answer `{card}`; some routes give the card itself. */
const wrappedCardSchema = z.looseObject({ card: cardSchema });

type Getter = (path: string, params?: Record<string, string>) => Promise<unknown>;

const defaultGetter: Getter = async (path, params) => (await mainApi.get(path, { params })).data;

/**
 * GET `/card/<uuid>`, else `/v1/card/by-uuid/<uuid>`, `/card/by-uuid/<uuid>` and
 * `/card/resolve?uuid=<uuid>` in turn (a route whose answer is not a card counts as failed);
 * null when all fail. Anything but a strict uuid yields null without a request.
 */
export async function readCardByUuid(
  cardUuid: unknown,
  getter: Getter = defaultGetter,
): Promise<Card | null> {
  if (!isCardUuid(typeof cardUuid === "string" ? cardUuid.trim() : cardUuid)) return null;
  const segment = uuid(cardUuid);
  const attempts: [string, Record<string, string>?][] = [
    [apiPath`/card/${segment}`],
    [apiPath`/v1/card/by-uuid/${segment}`],
    [apiPath`/card/by-uuid/${segment}`],
    ["/card/resolve", { uuid: segment.value }],
  ];
  for (const [path, params] of attempts) {
    try {
      const answer = await getter(path, params);
      const wrapped = wrappedCardSchema.safeParse(answer);
      if (wrapped.success) return wrapped.data.card;
      const bare = cardSchema.safeParse(answer);
      if (bare.success) return bare.data;
    } catch {
      // the next route
    }
  }
  return null;
}
