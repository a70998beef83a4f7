import { X } from "lucide-react";
import {
  AlertDialog as AlertPrimitive,
  Dialog as DialogPrimitive,
  Tooltip as TooltipPrimitive,
} from "radix-ui";
import type { ReactNode } from "react";
import { cn } from "./cn";
import type { BlockingDialogProps, DialogProps } from "./Dialog";

// The overlay parts, fetched after the first screen (see overlayKit): the Radix overlays the
// app's triggers use, and the dialogs and tooltip drawn with them.
export { DropdownMenu, Popover, Tabs } from "radix-ui";

/** A tooltip on any focusable child; tooltips appear after 200 ms. */
export function TooltipBox({
  content,
  children,
  trigger,
  open,
  onOpenChange,
}: {
  content: ReactNode;
  children: ReactNode;
  trigger: object;
  open: boolean;
  onOpenChange: (open: boolean) => void;
}) {
  return (
    <TooltipPrimitive.Provider delayDuration={200}>
      <TooltipPrimitive.Root open={open} onOpenChange={onOpenChange}>
        <TooltipPrimitive.Trigger asChild {...trigger}>
          {children}
        </TooltipPrimitive.Trigger>
        <TooltipPrimitive.Portal>
          <TooltipPrimitive.Content
            sideOffset={6}
            className="z-50 rounded-md bg-zinc-900 px-2 py-1 text-xs text-white dark:bg-zinc-100 dark:text-zinc-900"
          >
            {content}
          </TooltipPrimitive.Content>
        </TooltipPrimitive.Portal>
      </TooltipPrimitive.Root>
    </TooltipPrimitive.Provider>
  );
}

const overlayClass = "fixed inset-0 z-40 bg-black/50";
const contentClass =
  "fixed left-1/2 top-1/2 z-50 w-[min(32rem,calc(100vw-2rem))] max-h-[calc(100vh-2rem)] -translate-x-1/2 -translate-y-1/2 overflow-y-auto rounded-xl bg-white p-6 text-zinc-900 shadow-xl focus:outline-none dark:bg-zinc-900 dark:text-zinc-100";

/** A modal dialog with a title, an optional description and a close button. */
export function DialogBox({
  open,
  onOpenChange,
  title,
  description,
  children,
  closeLabel,
  className,
}: DialogProps) {
  return (
    <DialogPrimitive.Root open={open} onOpenChange={onOpenChange}>
      <DialogPrimitive.Portal>
        <DialogPrimitive.Overlay className={overlayClass} />
        <DialogPrimitive.Content className={cn(contentClass, className)}>
          <DialogPrimitive.Title className="pr-8 text-lg font-semibold">{title}</DialogPrimitive.Title>
          {description ? (
            <DialogPrimitive.Description className="mt-1 text-sm text-zinc-600 dark:text-zinc-400">
              {description}
            </DialogPrimitive.Description>
          ) : (
            <DialogPrimitive.Description className="sr-only">{title}</DialogPrimitive.Description>
          )}
          <div className="mt-4">{children}</div>
          <DialogPrimitive.Close
            aria-label={closeLabel}
            className="absolute right-4 top-4 rounded-md p-1 text-zinc-500 hover:bg-zinc-100 focus-visible:outline-2 focus-visible:outline-brand-500 dark:hover:bg-zinc-800"
          >
            <X size={18} aria-hidden="true" />
          </DialogPrimitive.Close>
        </DialogPrimitive.Content>
      </DialogPrimitive.Portal>
    </DialogPrimitive.Root>
  );
}

/** A dialog that Escape and the overlay cannot close; only its action leaves it. */
export function BlockingDialogBox({ open, title, description, action }: BlockingDialogProps) {
  return (
    <AlertPrimitive.Root open={open}>
      <AlertPrimitive.Portal>
        <AlertPrimitive.Overlay className={overlayClass} />
        <AlertPrimitive.Content className={contentClass} onEscapeKeyDown={(event) => event.preventDefault()}>
          <AlertPrimitive.Title className="text-lg font-semibold">{title}</AlertPrimitive.Title>
          <AlertPrimitive.Description className="mt-2 text-sm text-zinc-600 dark:text-zinc-400">
            {description}
          </AlertPrimitive.Description>
          <div className="mt-6 flex justify-end">
            <AlertPrimitive.Action asChild>{action}</AlertPrimitive.Action>
          </div>
        </AlertPrimitive.Content>
      </AlertPrimitive.Portal>
    </AlertPrimitive.Root>
  );
}
