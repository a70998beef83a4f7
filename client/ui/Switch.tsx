import { Switch as RadixSwitch } from "radix-ui";
import { useId, type ReactNode } from "react";
import { cn } from "./cn";
import { thumb, track } from "./SwitchMark";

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
