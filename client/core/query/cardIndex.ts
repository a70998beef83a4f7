import type { QueryCache, QueryKey } from "@tanstack/react-query";
import { cardIdsOf, isBoardFamily } from "./cards";

/**
 * Which cached board entries hold which card, so that a card event patches only the
 * entries that hold the card instead of walking every cached board.
 */
export class CardIndex {
  private readonly keysByCard = new Map<string, Set<string>>();
  private readonly cardsByKey = new Map<string, Set<string>>();
  private readonly keyByHash = new Map<string, QueryKey>();

  /** Indexes the entries already in the cache and follows its changes; returns the unsubscribe. */
  attach(cache: QueryCache): () => void {
    for (const query of cache.getAll()) this.update(query.queryKey, query.state.data);
    return cache.subscribe((event) => {
      if (event.type === "removed") this.forget(event.query.queryKey as QueryKey);
      else if (event.type === "updated" || event.type === "added")
        this.update(event.query.queryKey as QueryKey, event.query.state.data as unknown);
    });
  }

  update(key: QueryKey, data: unknown): void {
    const family = key[0];
    if (!isBoardFamily(family)) return;
    const hash = JSON.stringify(key);
    const ids = data === undefined ? new Set<string>() : cardIdsOf(family, data);
    const previous = this.cardsByKey.get(hash) ?? new Set<string>();
    for (const id of previous) {
      if (!ids.has(id)) this.unlink(id, hash);
    }
    if (ids.size === 0) {
      this.forget(key);
      return;
    }
    for (const id of ids) {
      let keys = this.keysByCard.get(id);
      if (!keys) this.keysByCard.set(id, (keys = new Set()));
      keys.add(hash);
    }
    this.cardsByKey.set(hash, ids);
    this.keyByHash.set(hash, key);
  }

  forget(key: QueryKey): void {
    const hash = JSON.stringify(key);
    for (const id of this.cardsByKey.get(hash) ?? []) this.unlink(id, hash);
    this.cardsByKey.delete(hash);
    this.keyByHash.delete(hash);
  }

  private unlink(id: string, hash: string): void {
    const keys = this.keysByCard.get(id);
    keys?.delete(hash);
    if (keys?.size === 0) this.keysByCard.delete(id);
  }

  /** The indexed keys of a family that hold the card. */
  keysFor(cardId: string, family: string): QueryKey[] {
    const result: QueryKey[] = [];
    for (const hash of this.keysByCard.get(cardId) ?? []) {
      const key = this.keyByHash.get(hash);
      if (key && key[0] === family) result.push(key);
    }
    return result;
  }

  clear(): void {
    this.keysByCard.clear();
    this.cardsByKey.clear();
    this.keyByHash.clear();
  }
}
