import { Slot } from "radix-ui";
import { useState, type ReactNode } from "react";
import { cn } from "./cn";
import { useOverlayKit, useOverlayTrigger } from "./overlayKit";

const surface =
  "z-50 rounded-lg border border-zinc-200 bg-white p-1 text-sm text-zinc-900 shadow-lg dark:border-zinc-700 dark:bg-zinc-900 dark:text-zinc-100";

/** A tooltip on any focusable child. */
export function Tooltip({ content, children }: { content: ReactNode; children: ReactNode }) {
  const kit = useOverlayKit();
  const [open, setOpen] = useState(false);
  const trigger = useOverlayTrigger(() => setOpen(true), { hover: true });
  if (!kit) return <Slot.Root {...trigger.placeholder(false)}>{children}</Slot.Root>;
  return (
    <kit.TooltipBox content={content} trigger={trigger.props} open={open} onOpenChange={setOpen}>
      {children}
    </kit.TooltipBox>
  );
}

export function Popover({
  trigger,
  children,
  className,
}: {
  trigger: ReactNode;
  children: ReactNode;
  className?: string;
}) {
  const kit = useOverlayKit();
  const [open, setOpen] = useState(false);
  const tie = useOverlayTrigger(() => setOpen(true));
  if (!kit) return <Slot.Root {...tie.placeholder("dialog")}>{trigger}</Slot.Root>;
  const { Popover: PopoverPrimitive } = kit;
  return (
    <PopoverPrimitive.Root open={open} onOpenChange={setOpen}>
      <PopoverPrimitive.Trigger asChild {...tie.props}>
        {trigger}
      </PopoverPrimitive.Trigger>
      <PopoverPrimitive.Portal>
        <PopoverPrimitive.Content sideOffset={6} className={cn(surface, "p-3", className)}>
          {children}
        </PopoverPrimitive.Content>
      </PopoverPrimitive.Portal>
    </PopoverPrimitive.Root>
  );
}

export interface MenuItem {
  label: ReactNode;
  onSelect: () => void;
  danger?: boolean;
}

/** A dropdown menu of plain actions, keyboard navigable. */
export function Menu({ trigger, items, label }: { trigger: ReactNode; items: MenuItem[]; label: string }) {
  const kit = useOverlayKit();
  const [open, setOpen] = useState(false);
  const tie = useOverlayTrigger(() => setOpen(true));
  if (!kit) return <Slot.Root {...tie.placeholder("menu")}>{trigger}</Slot.Root>;
  const { DropdownMenu } = kit;
  return (
    <DropdownMenu.Root open={open} onOpenChange={setOpen}>
      <DropdownMenu.Trigger asChild {...tie.props}>
        {trigger}
      </DropdownMenu.Trigger>
      <DropdownMenu.Portal>
        <DropdownMenu.Content aria-label={label} sideOffset={6} className={cn(surface, "min-w-44")}>
          {items.map((item, index) => (
            <DropdownMenu.Item
              key={index}
              onSelect={item.onSelect}
              className={cn(
                "cursor-pointer rounded-md px-2 py-1.5 outline-none data-[highlighted]:bg-zinc-100 dark:data-[highlighted]:bg-zinc-800",
                item.danger && "text-red-600 dark:text-red-400",
              )}
            >
              {item.label}
            </DropdownMenu.Item>
          ))}
        </DropdownMenu.Content>
      </DropdownMenu.Portal>
    </DropdownMenu.Root>
  );
}
