/** Cubic ease-out. */
export const easeOutCubic = (t: number) => 1 - Math.pow(1 - Math.min(Math.max(t, 0), 1), 3);

/** The counter's value `elapsed` ms into a tween from `from` to `to` lasting `duration` ms. */
export function tweenValue(from: number, to: number, elapsed: number, duration: number): number {
  if (duration <= 0) return to;
  return Math.round(from + (to - from) * easeOutCubic(elapsed / duration));
}

/** 1.4 s for the first animation, 0.8 s afterwards. */
export const tweenDuration = (first: boolean) => (first ? 1400 : 800);

export const formatCount = (value: number) => new Intl.NumberFormat("pt-BR").format(value);
