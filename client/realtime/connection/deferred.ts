import type { BindableChannel } from "./bindings";
import type { ChannelSource } from "./subscriptions";

type GlobalListener = (event: string, payload: unknown) => void;
type Listener = (payload: unknown) => void;

/**
 * A channel asked for before the protocol client is loaded: it keeps the listeners bound
 * to it, in order, and hands them to the real channel once that exists; afterwards every
 * call goes straight through. Events arrive only through the real channel, so they keep
 * the order the server sent them in.
 */
class PendingChannel<C extends BindableChannel> implements BindableChannel {
  private real: C | null = null;
  private readonly globals: GlobalListener[] = [];
  private readonly named: [string, Listener][] = [];

  bind(event: string, callback: Listener): unknown {
    if (this.real) return this.real.bind(event, callback);
    this.named.push([event, callback]);
    return this;
  }

  unbind(event: string, callback: Listener): unknown {
    if (this.real) return this.real.unbind(event, callback);
    const index = this.named.findIndex(([name, fn]) => name === event && fn === callback);
    if (index >= 0) this.named.splice(index, 1);
    return this;
  }

  bind_global(callback: GlobalListener): unknown {
    if (this.real) return this.real.bind_global(callback);
    this.globals.push(callback);
    return this;
  }

  unbind_global(callback: GlobalListener): unknown {
    if (this.real) return this.real.unbind_global(callback);
    const index = this.globals.indexOf(callback);
    if (index >= 0) this.globals.splice(index, 1);
    return this;
  }

  attach(real: C): void {
    this.real = real;
    for (const callback of this.globals.splice(0)) real.bind_global(callback);
    for (const [event, callback] of this.named.splice(0)) real.bind(event, callback);
  }
}

/**
 * The channel source of a connection whose protocol client loads later. Until `connect` is
 * given the loaded source, subscriptions are kept by name (one pending channel per name,
 * as the protocol client keeps one channel per name); then each one still wanted is
 * subscribed in the order it was asked for and its listeners move to the real channel.
 */
export class DeferredChannelSource<C extends BindableChannel> implements ChannelSource<BindableChannel> {
  private source: ChannelSource<C> | null = null;
  private readonly pending = new Map<string, PendingChannel<C>>();

  subscribe(name: string): BindableChannel {
    if (this.source) return this.source.subscribe(name);
    let channel = this.pending.get(name);
    if (!channel) {
      channel = new PendingChannel<C>();
      this.pending.set(name, channel);
    }
    return channel;
  }

  unsubscribe(name: string): void {
    if (this.source) this.source.unsubscribe(name);
    else this.pending.delete(name);
  }

  /** Whether the protocol client has been handed over. */
  get connected(): boolean {
    return this.source !== null;
  }

  connect(source: ChannelSource<C>): void {
    if (this.source) return;
    this.source = source;
    for (const [name, channel] of this.pending) channel.attach(source.subscribe(name));
    this.pending.clear();
  }
}
