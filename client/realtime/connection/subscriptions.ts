/** The part of a push connection the holder count drives. */
export interface ChannelSource<C> {
  subscribe(name: string): C;
  unsubscribe(name: string): void;
}

/**
 * Channel name → number of current holders, for one connection. A channel is subscribed
 * on its first hold and unsubscribed when its last holder releases it, so screens that
 * need the same channel never take it away from one another.
 */
export class SubscriptionTable<C> {
  private readonly holders = new Map<string, number>();

  constructor(private readonly source: ChannelSource<C>) {}

  hold(name: string): C {
    const count = this.holders.get(name) ?? 0;
    this.holders.set(name, count + 1);
    // the protocol layer hands back the channel it already has after the first hold
    return this.source.subscribe(name);
  }

  release(name: string): void {
    const count = this.holders.get(name);
    if (count === undefined) return; // already given back (for example by a sign-out)
    if (count > 1) {
      this.holders.set(name, count - 1);
      return;
    }
    this.holders.delete(name);
    this.source.unsubscribe(name);
  }

  count(name: string): number {
    return this.holders.get(name) ?? 0;
  }

  names(): string[] {
    return [...this.holders.keys()];
  }

  /** Leaves every channel at once, whoever holds it. */
  releaseAll(): void {
    const names = this.names();
    this.holders.clear();
    for (const name of names) this.source.unsubscribe(name);
  }
}
