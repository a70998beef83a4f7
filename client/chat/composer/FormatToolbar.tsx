/**
 * The formatting toolbar of the message field: each button edits the field's markup over
 * its current selection (see format.ts) and shows whether its format holds at the caret.
 * The buttons never take the focus from the field on a press, so the selection stays; by
 * keyboard the toolbar is one tab stop whose buttons are reached with the arrow keys.
 */
import {
  Bold,
  Code,
  Italic,
  Link,
  List,
  ListOrdered,
  SquareCode,
  Strikethrough,
  TextQuote,
  Underline,
  type LucideIcon,
} from "lucide-react";
import { useId, useRef, useState, type KeyboardEvent, type RefObject } from "react";
import { useTranslation } from "react-i18next";
import { cn } from "@/ui/cn";
import { formatState, insertLink, MAX_LINK, type Edit, type Format } from "./format";

const BUTTONS: { format: Format | "link"; icon: LucideIcon; label: string }[] = [
  { format: "bold", icon: Bold, label: "chat_composer.format.bold" },
  { format: "italic", icon: Italic, label: "chat_composer.format.italic" },
  { format: "underline", icon: Underline, label: "chat_composer.format.underline" },
  { format: "strike", icon: Strikethrough, label: "chat_composer.format.strike" },
  { format: "link", icon: Link, label: "chat_composer.format.link" },
  { format: "numbered", icon: ListOrdered, label: "chat_composer.format.numbered" },
  { format: "bullet", icon: List, label: "chat_composer.format.bullet" },
  { format: "quote", icon: TextQuote, label: "chat_composer.format.quote" },
  { format: "code", icon: Code, label: "chat_composer.format.code" },
  { format: "codeBlock", icon: SquareCode, label: "chat_composer.format.code_block" },
];

export interface FormatToolbarProps {
  id: string;
  field: RefObject<HTMLTextAreaElement | null>;
  /** The field's text and selection, to show the state at the caret. */
  value: Edit;
  onFormat: (format: Format) => void;
  onApply: (next: Edit) => void;
}

export function FormatToolbar({ id, field, value, onFormat, onApply }: FormatToolbarProps) {
  const { t } = useTranslation();
  const state = formatState(value.text, value.start, value.end);
  const [focused, setFocused] = useState(0);
  const buttons = useRef<(HTMLButtonElement | null)[]>([]);
  const [link, setLink] = useState<{ at: Edit; label: string; address: string } | null>(null);
  const linkId = useId();

  const current = (): Edit => {
    const input = field.current;
    return input ? { text: input.value, start: input.selectionStart, end: input.selectionEnd } : value;
  };

  const onKeyDown = (event: KeyboardEvent<HTMLDivElement>) => {
    if (!(event.target instanceof HTMLButtonElement)) return;
    const keys: Record<string, number> = { ArrowRight: 1, ArrowLeft: -1 };
    let next: number | null = null;
    if (event.key in keys) next = (focused + (keys[event.key] ?? 0) + BUTTONS.length) % BUTTONS.length;
    if (event.key === "Home") next = 0;
    if (event.key === "End") next = BUTTONS.length - 1;
    if (next === null) return;
    event.preventDefault();
    setFocused(next);
    buttons.current[next]?.focus();
  };

  const insert = () => {
    if (!link || link.address.trim() === "") return;
    // The link replaces the selection remembered when the popover opened, in today's text.
    const text = field.current?.value ?? link.at.text;
    const at = text === link.at.text ? link.at : { text, start: text.length, end: text.length };
    onApply(insertLink(at, link.label, link.address));
    setLink(null);
  };
  const insertOnEnter = (event: KeyboardEvent<HTMLInputElement>) => {
    if (event.key !== "Enter") return;
    event.preventDefault();
    insert();
  };

  return (
    <div className="relative mb-2">
      <div
        id={id}
        role="toolbar"
        aria-label={t("chat_composer.format.toolbar")}
        aria-controls={field.current?.id}
        onKeyDown={onKeyDown}
        className="flex flex-wrap items-center gap-0.5 rounded-md border border-zinc-200 bg-zinc-50 p-1 dark:border-zinc-700 dark:bg-zinc-900"
      >
        {BUTTONS.map(({ format, icon: Icon, label }, index) => {
          const isLink = format === "link";
          const active = isLink ? link !== null : state.active[format];
          const disabled = isLink ? state.disabled.code : state.disabled[format];
          return (
            <button
              key={format}
              ref={(element) => {
                buttons.current[index] = element;
              }}
              type="button"
              tabIndex={index === focused ? 0 : -1}
              title={t(label)}
              aria-label={t(label)}
              aria-pressed={isLink ? undefined : active}
              aria-expanded={isLink ? link !== null : undefined}
              aria-controls={isLink && link ? linkId : undefined}
              aria-disabled={disabled || undefined}
              data-format={format}
              // A press keeps the focus, and so the selection, in the field.
              onMouseDown={(event) => event.preventDefault()}
              onFocus={() => setFocused(index)}
              onClick={() => {
                if (disabled) return;
                if (isLink) {
                  if (link) {
                    setLink(null);
                    return;
                  }
                  const at = current();
                  setLink({ at, label: at.text.slice(at.start, at.end).split("\n")[0] ?? "", address: "" });
                  return;
                }
                onFormat(format);
              }}
              className={cn(
                "rounded p-1.5 focus-visible:outline-2 focus-visible:outline-brand-500",
                active
                  ? "bg-brand-100 text-brand-900 dark:bg-zinc-700 dark:text-white"
                  : "text-zinc-700 hover:bg-zinc-200 dark:text-zinc-300 dark:hover:bg-zinc-800",
                disabled && "cursor-not-allowed opacity-40 hover:bg-transparent dark:hover:bg-transparent",
              )}
            >
              <Icon size={16} aria-hidden="true" />
            </button>
          );
        })}
      </div>
      {link ? (
        <div
          id={linkId}
          role="dialog"
          aria-label={t("chat_composer.format.link")}
          onKeyDown={(event) => {
            if (event.key === "Escape") {
              event.preventDefault();
              event.stopPropagation();
              setLink(null);
              field.current?.focus();
            }
          }}
          className="absolute bottom-full left-0 z-20 mb-2 flex w-80 flex-col gap-2 rounded-md border border-zinc-200 bg-white p-3 text-sm shadow-lg dark:border-zinc-700 dark:bg-zinc-900"
        >
          <label className="flex flex-col gap-1">
            <span className="font-medium">{t("chat_composer.format.link_text")}</span>
            <input
              value={link.label}
              maxLength={500}
              placeholder={t("chat_composer.format.link_text_placeholder")}
              onChange={(event) => setLink({ ...link, label: event.target.value })}
              onKeyDown={insertOnEnter}
              className="rounded-md border border-zinc-300 bg-white px-2 py-1 dark:border-zinc-700 dark:bg-zinc-950"
            />
          </label>
          <label className="flex flex-col gap-1">
            <span className="font-medium">{t("chat_composer.format.link_url")}</span>
            <input
              // Opened to type an address: the focus starts here.
              autoFocus
              value={link.address}
              maxLength={MAX_LINK}
              inputMode="url"
              placeholder={t("chat_composer.format.link_url_placeholder")}
              onChange={(event) => setLink({ ...link, address: event.target.value })}
              onKeyDown={insertOnEnter}
              className="rounded-md border border-zinc-300 bg-white px-2 py-1 dark:border-zinc-700 dark:bg-zinc-950"
            />
          </label>
          <div className="flex justify-end gap-2">
            <button
              type="button"
              onClick={() => {
                setLink(null);
                field.current?.focus();
              }}
              className="rounded-md px-3 py-1 hover:bg-zinc-100 focus-visible:outline-2 focus-visible:outline-brand-500 dark:hover:bg-zinc-800"
            >
              {t("chat_composer.format.cancel")}
            </button>
            <button
              type="button"
              onClick={insert}
              disabled={link.address.trim() === ""}
              className="rounded-md bg-brand-600 px-3 py-1 text-white hover:bg-brand-700 focus-visible:outline-2 focus-visible:outline-brand-500 disabled:cursor-not-allowed disabled:opacity-50"
            >
              {t("chat_composer.format.insert")}
            </button>
          </div>
        </div>
      ) : null}
    </div>
  );
}
