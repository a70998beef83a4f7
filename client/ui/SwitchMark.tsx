export const track =
  "inline-flex h-4 w-7 shrink-0 items-center rounded-full p-0.5 transition-colors bg-zinc-300 data-[state=checked]:bg-brand-600 dark:bg-zinc-600 dark:data-[state=checked]:bg-brand-600";
export const thumb =
  "block h-3 w-3 rounded-full bg-white transition-transform data-[state=checked]:translate-x-3";

/**
 * The same switch drawn inside a menu's checkbox item, which already carries the checked
 * state for assistive technology: a picture only, never a second control.
 */
export function SwitchMark({ checked }: { checked: boolean }) {
  const state = checked ? "checked" : "unchecked";
  return (
    <span aria-hidden="true" data-state={state} className={track}>
      <span data-state={state} className={thumb} />
    </span>
  );
}
