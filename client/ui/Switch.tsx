import { Switch as RadixSwitch } from "radix-ui";
import { useId, type ReactNode } from "react";
import { cn } from "./cn";

const track =
  "inline-flex h-4 w-7 shrink-0 items-center rounded-full p-0.5 transition-colors bg-zinc-300 data-[state=checked]:bg-brand-600 dark:bg-zinc-600 dark:data-[state=checked]:bg-brand-600";
const thumb = "block h-3 w-3 rounded-full bg-white transition-transform data-[state=checked]:translate-x-3";

/** A labelled on/off switch (Radix Switch: role "switch", Space and Enter toggle it). */
export function Switch({
  checked,
  onCheckedChange,
  children,
  className,
}: {
  checked: boolean;
  onCheckedChange: (checked: boolean) => void;
  children: ReactNode;
  className?: string;
}) {
  const id = useId();
  return (
    <span className={cn("flex items-center gap-2 rounded-md px-2 py-1 text-sm", className)}>
      <RadixSwitch.Root
        id={id}
        checked={checked}
        onCheckedChange={onCheckedChange}
        className={cn(
          track,
          "focus-visible:outline-2 focus-visible:outline-offset-2 focus-visible:outline-brand-500",
        )}
      >
        <RadixSwitch.Thumb className={thumb} />
      </RadixSwitch.Root>
      <label htmlFor={id} className="cursor-pointer">
        {children}
      </label>
    </span>
  );
}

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
