import { Slot } from "radix-ui";
import { useState, type KeyboardEvent, type ReactNode } from "react";
import { useTranslation } from "react-i18next";
import { cn } from "@/ui/cn";
import { useOverlayKit, useOverlayTrigger } from "@/ui/overlayKit";
import { LazyEmojiPicker } from "@/ui/emoji/LazyEmojiPicker";
import { DEFAULT_ICON_COLOR, ICON_COLORS, iconEmoji, safeColor } from "./colors";

const COLOR_COLUMNS = 6;

/** Arrow keys, Home and End move the focus through a grid of buttons. */
function moveInGrid(event: KeyboardEvent<HTMLElement>, columns: number) {
  const buttons = [...event.currentTarget.querySelectorAll<HTMLButtonElement>("button")];
  const index = buttons.indexOf(document.activeElement as HTMLButtonElement);
  if (index < 0) return;
  const steps: Record<string, number> = {
    ArrowRight: 1,
    ArrowLeft: -1,
    ArrowDown: columns,
    ArrowUp: -columns,
  };
  let next: number | null = null;
  if (event.key in steps) next = index + (steps[event.key] ?? 0);
  else if (event.key === "Home") next = 0;
  else if (event.key === "End") next = buttons.length - 1;
  if (next === null) return;
  event.preventDefault();
  buttons[Math.max(0, Math.min(buttons.length - 1, next))]?.focus();
}

/**
 * The icon itself: the emoji as text, else a dot of the colour (or the initial on it). The box
 * has a fixed size and clips what it holds, so an icon never spills over the text beside it.
 */
export function IconBadge({
  color,
  emoji,
  initial,
  size = 16,
  className,
}: {
  color: string | null | undefined;
  emoji: string | null | undefined;
  initial?: string | undefined;
  size?: number;
  className?: string;
}) {
  const shown = iconEmoji(emoji);
  const box = { width: size, height: size, minWidth: size };
  if (shown)
    return (
      <span
        aria-hidden="true"
        data-icon="emoji"
        className={cn(
          "inline-flex shrink-0 items-center justify-center overflow-hidden whitespace-nowrap leading-none",
          className,
        )}
        style={{ ...box, maxWidth: size, fontSize: Math.round(size * 0.85) }}
      >
        {shown}
      </span>
    );
  const letter = initial?.trim().charAt(0).toUpperCase() ?? "";
  return (
    <span
      aria-hidden="true"
      className={cn(
        "inline-flex shrink-0 items-center justify-center overflow-hidden rounded-full font-semibold leading-none text-white",
        className,
      )}
      style={{ ...box, backgroundColor: safeColor(color), fontSize: Math.round(size * 0.55) }}
    >
      {letter}
    </span>
  );
}

export interface IconPickerProps {
  color: string | null;
  emoji: string | null;
  onColor: (color: string) => void;
  onEmoji: (emoji: string) => void;
  /** Accessible name of the button; "Escolher cor ou emoji" when not given. */
  label?: string;
  disabled?: boolean;
  className?: string;
  /** A custom trigger; the default shows the emoji, else a dot of the colour. */
  children?: ReactNode;
}

/** A colour-or-emoji button: a popover with the 18 icon colours and the emoji picker. */
export function IconPicker({
  color,
  emoji,
  onColor,
  onEmoji,
  label,
  disabled,
  className,
  children,
}: IconPickerProps) {
  const { t } = useTranslation();
  const [open, setOpen] = useState(false);
  const current = color?.toLowerCase() ?? null;
  const shownEmoji = iconEmoji(emoji);
  const name = label ?? t("choose_color_or_emoji");

  const pickColor = (value: string) => {
    onColor(value);
    setOpen(false);
  };
  const pickEmoji = (value: string) => {
    onEmoji(value);
    setOpen(false);
  };

  const kit = useOverlayKit();
  const tie = useOverlayTrigger(() => setOpen(true));
  const trigger = children ?? (
    <button
      type="button"
      disabled={disabled}
      aria-label={name}
      title={name}
      className={cn(
        "inline-flex h-10 w-10 shrink-0 items-center justify-center rounded-md border border-zinc-300 bg-white hover:bg-zinc-50 focus-visible:outline-2 focus-visible:outline-brand-500 disabled:opacity-60 dark:border-zinc-700 dark:bg-zinc-900 dark:hover:bg-zinc-800",
        className,
      )}
    >
      {shownEmoji ? (
        <IconBadge emoji={shownEmoji} color={null} size={22} />
      ) : (
        <span
          aria-hidden="true"
          className="h-4 w-4 rounded-full"
          style={{ backgroundColor: safeColor(color ?? DEFAULT_ICON_COLOR) }}
        />
      )}
    </button>
  );
  if (!kit) return <Slot.Root {...tie.placeholder("dialog")}>{trigger}</Slot.Root>;
  const { Popover: PopoverPrimitive, Tabs } = kit;

  return (
    <PopoverPrimitive.Root open={open} onOpenChange={setOpen}>
      <PopoverPrimitive.Trigger asChild {...tie.props}>
        {trigger}
      </PopoverPrimitive.Trigger>
      <PopoverPrimitive.Portal>
        <PopoverPrimitive.Content
          sideOffset={6}
          align="start"
          aria-label={name}
          className="z-[60] w-80 rounded-lg border border-zinc-200 bg-white p-2 text-sm text-zinc-900 shadow-lg dark:border-zinc-700 dark:bg-zinc-900 dark:text-zinc-100"
        >
          <Tabs.Root defaultValue={shownEmoji ? "emoji" : "color"}>
            <Tabs.List
              aria-label={name}
              className="mb-2 grid grid-cols-2 gap-1 rounded-md bg-zinc-100 p-1 dark:bg-zinc-800"
            >
              {(["color", "emoji"] as const).map((tab) => (
                <Tabs.Trigger
                  key={tab}
                  value={tab}
                  className="rounded px-2 py-1 text-sm font-medium text-zinc-600 focus-visible:outline-2 focus-visible:outline-brand-500 data-[state=active]:bg-white data-[state=active]:text-zinc-900 data-[state=active]:shadow-sm dark:text-zinc-300 dark:data-[state=active]:bg-zinc-950 dark:data-[state=active]:text-zinc-100"
                >
                  {tab === "color" ? t("icon_tab_color") : t("icon_tab_emoji")}
                </Tabs.Trigger>
              ))}
            </Tabs.List>
            <Tabs.Content value="color" className="focus-visible:outline-none">
              <div
                role="group"
                aria-label={t("icon_tab_color")}
                className="grid gap-2 p-1"
                style={{ gridTemplateColumns: `repeat(${COLOR_COLUMNS}, minmax(0, 1fr))` }}
                onKeyDown={(event) => moveInGrid(event, COLOR_COLUMNS)}
              >
                {ICON_COLORS.map((option) => {
                  const chosen = !shownEmoji && current === option.value;
                  return (
                    <button
                      key={option.value}
                      type="button"
                      aria-label={option.name}
                      aria-pressed={chosen}
                      title={option.name}
                      onClick={() => pickColor(option.value)}
                      className={cn(
                        "h-8 w-8 rounded-full border-2 focus-visible:outline-2 focus-visible:outline-offset-2 focus-visible:outline-brand-500",
                        chosen ? "border-zinc-900 dark:border-white" : "border-transparent",
                      )}
                      style={{ backgroundColor: option.value }}
                    />
                  );
                })}
              </div>
            </Tabs.Content>
            <Tabs.Content value="emoji" className="focus-visible:outline-none">
              <LazyEmojiPicker onPick={pickEmoji} selected={shownEmoji} autoFocus />
            </Tabs.Content>
          </Tabs.Root>
        </PopoverPrimitive.Content>
      </PopoverPrimitive.Portal>
    </PopoverPrimitive.Root>
  );
}
