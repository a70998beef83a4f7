/**
 * The block editor of a task's content. Text blocks (paragraphs, headings, quotes) are typed
 * in place; other blocks (lists, tables, images, links) are shown as they are and can be
 * removed. Every change hands the whole block list to `onChange`; focus leaving the editor
 * calls `onBlur`. The value is the block list itself, so it round-trips unchanged.
 */
import { Trash2 } from "lucide-react";
import { useLayoutEffect, useRef, useState, type KeyboardEvent } from "react";
import { useTranslation } from "react-i18next";
import { cn } from "@/ui/cn";
import { BlockNode } from "./BlockView";
import { paragraph, type Block, type TextLeaf } from "./blocks";

const TEXT_TYPES = ["p", "h1", "h2", "h3", "blockquote"] as const;
const STYLE: Record<string, string> = {
  p: "text-sm",
  h1: "text-2xl font-bold",
  h2: "text-xl font-bold",
  h3: "text-lg font-semibold",
  blockquote: "text-sm italic border-l-4 border-zinc-300 pl-3 dark:border-zinc-600",
};

const isTextBlock = (block: Block) =>
  (TEXT_TYPES as readonly string[]).includes(block.type) &&
  block.children.every((child) => typeof (child as TextLeaf).text === "string");

const blockText = (block: Block) => block.children.map((child) => (child as TextLeaf).text).join("");

/** The block with new text, keeping the marks of its first leaf. */
function withText(block: Block, text: string): Block {
  const first = (block.children[0] ?? { text: "" }) as TextLeaf;
  return { ...block, children: [{ ...first, text }] };
}

function AutoArea(props: {
  value: string;
  className: string;
  label: string;
  placeholder?: string;
  readOnly: boolean;
  focus: boolean;
  onFocused: () => void;
  onChange: (text: string) => void;
  onKeyDown: (event: KeyboardEvent<HTMLTextAreaElement>) => void;
}) {
  const ref = useRef<HTMLTextAreaElement | null>(null);
  useLayoutEffect(() => {
    const area = ref.current;
    if (!area) return;
    area.style.height = "auto";
    area.style.height = `${area.scrollHeight}px`;
  }, [props.value]);
  const { focus, onFocused } = props;
  useLayoutEffect(() => {
    if (!focus) return;
    ref.current?.focus();
    onFocused();
  }, [focus, onFocused]);
  return (
    <textarea
      ref={ref}
      rows={1}
      value={props.value}
      readOnly={props.readOnly}
      aria-label={props.label}
      placeholder={props.placeholder}
      onChange={(event) => props.onChange(event.target.value)}
      onKeyDown={props.onKeyDown}
      className={cn(
        "w-full resize-none overflow-hidden bg-transparent px-1 py-0.5 outline-none focus-visible:ring-1 focus-visible:ring-brand-500",
        props.className,
      )}
    />
  );
}

export interface ContentEditorProps {
  value: Block[];
  readOnly: boolean;
  onChange: (blocks: Block[]) => void;
  onBlur: () => void;
}

export default function ContentEditor({ value, readOnly, onChange, onBlur }: ContentEditorProps) {
  const { t } = useTranslation();
  const [focusIndex, setFocusIndex] = useState<number | null>(null);
  const blocks = value.length > 0 ? value : [paragraph()];
  const replace = (index: number, next: Block[]) =>
    onChange([...blocks.slice(0, index), ...next, ...blocks.slice(index + 1)]);

  return (
    <div
      className="flex flex-col gap-1"
      data-testid="task-content-editor"
      onBlur={(event) => {
        if (!event.currentTarget.contains(event.relatedTarget)) onBlur();
      }}
    >
      {blocks.map((block, index) => {
        if (!isTextBlock(block))
          return (
            <div key={index} className="group relative rounded px-1 hover:bg-zinc-50 dark:hover:bg-zinc-900">
              <BlockNode block={block} />
              {!readOnly && (
                <button
                  type="button"
                  aria-label={t("content_remove_block")}
                  onClick={() => replace(index, [])}
                  className="absolute right-1 top-1 hidden rounded p-1 text-zinc-500 hover:bg-zinc-200 focus:block group-hover:block dark:hover:bg-zinc-700"
                >
                  <Trash2 size={14} aria-hidden="true" />
                </button>
              )}
            </div>
          );
        return (
          <div key={index} className="group flex items-start gap-1">
            {!readOnly && (
              <select
                aria-label={t("content_block_kind")}
                value={block.type}
                onChange={(event) => replace(index, [{ ...block, type: event.target.value }])}
                className="mt-0.5 w-10 shrink-0 rounded bg-transparent text-xs text-zinc-400 opacity-0 focus:opacity-100 group-hover:opacity-100"
              >
                {TEXT_TYPES.map((type) => (
                  <option key={type} value={type}>
                    {t(`content_kind_${type}`)}
                  </option>
                ))}
              </select>
            )}
            <AutoArea
              value={blockText(block)}
              className={STYLE[block.type] ?? "text-sm"}
              label={t("content_block_label", { index: index + 1 })}
              placeholder={index === 0 && blocks.length === 1 ? t("description_placeholder") : undefined}
              readOnly={readOnly}
              focus={focusIndex === index}
              onFocused={() => setFocusIndex(null)}
              onChange={(text) => replace(index, [withText(block, text)])}
              onKeyDown={(event) => {
                const area = event.currentTarget;
                if (event.key === "Enter" && !event.shiftKey && area.selectionStart === area.value.length) {
                  event.preventDefault();
                  setFocusIndex(index + 1);
                  replace(index, [block, paragraph()]);
                } else if (event.key === "Backspace" && area.value === "" && blocks.length > 1) {
                  event.preventDefault();
                  setFocusIndex(Math.max(0, index - 1));
                  replace(index, []);
                } else if ((event.ctrlKey || event.metaKey) && event.key.toLowerCase() === "b") {
                  event.preventDefault();
                  const first = (block.children[0] ?? { text: "" }) as TextLeaf;
                  replace(index, [
                    { ...block, children: [{ ...first, text: blockText(block), bold: !first.bold }] },
                  ]);
                }
              }}
            />
          </div>
        );
      })}
    </div>
  );
}
