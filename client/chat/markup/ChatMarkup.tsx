/**
 * Draws a text in chat markup as React elements. Every piece of the text ends up as a text
 * node or inside an element built here; no HTML is ever parsed or injected, and every link
 * has passed the one allow-list (`safeHref`).
 */
import { memo, useMemo, useState, type ReactNode } from "react";
import { useTranslation } from "react-i18next";
import { cn } from "@/ui/cn";
import { safeHref } from "./links";
import { parseMarkup, type Block, type Inline, type Person } from "./tokenize";

const EMOJI = /(\p{Regional_Indicator}{2}|\p{Extended_Pictographic}(?:\uFE0F|\p{Emoji_Modifier}|\u200D\p{Extended_Pictographic}\uFE0F?)*)/gu;

/** Text with its emoji drawn a little larger. */
function TextWithEmoji({ text }: { text: string }) {
  const parts = text.split(EMOJI);
  if (parts.length === 1) return <>{text}</>;
  return (
    <>
      {parts.map((part, i) =>
        i % 2 === 1 ? (
          <span key={i} className="text-[1.4em] leading-none align-[-0.1em]">
            {part}
          </span>
        ) : (
          part
        ),
      )}
    </>
  );
}

async function copyText(text: string): Promise<boolean> {
  try {
    await navigator.clipboard.writeText(text);
    return true;
  } catch {
    const field = document.createElement("textarea");
    field.value = text;
    field.setAttribute("readonly", "");
    field.style.position = "fixed";
    field.style.opacity = "0";
    document.body.appendChild(field);
    field.select();
    let done = false;
    try {
      // The fallback for a refused clipboard: the copy command on a hidden field.
      // eslint-disable-next-line @typescript-eslint/no-deprecated -- no other way exists when the clipboard is refused
      done = document.execCommand("copy");
    } catch {
      done = false;
    }
    field.remove();
    return done;
  }
}

function CopyButton({ text, label }: { text: string; label: string }) {
  const { t } = useTranslation();
  const [copied, setCopied] = useState(false);
  return (
    <button
      type="button"
      className="ml-1 rounded px-1 text-[11px] text-zinc-500 opacity-70 hover:bg-zinc-200 hover:opacity-100 focus-visible:opacity-100 dark:text-zinc-400 dark:hover:bg-zinc-700"
      aria-label={label}
      onClick={() => {
        void copyText(text).then((ok) => {
          if (!ok) return;
          setCopied(true);
          setTimeout(() => setCopied(false), 4000);
        });
      }}
    >
      {copied ? t("chat_markup.copied") : "⧉"}
    </button>
  );
}

export interface MarkupContext {
  currentUserId?: string | number | null;
  onOpenPerson?: (person: { id: string; name: string }) => void;
}

function InlineNodes({ nodes, context }: { nodes: readonly Inline[]; context: MarkupContext }): ReactNode {
  const { t } = useTranslation();
  return nodes.map((node, i) => {
    switch (node.type) {
      case "text":
        return <TextWithEmoji key={i} text={node.text} />;
      case "bold":
        return (
          <strong key={i} className="font-semibold">
            <InlineNodes nodes={node.children} context={context} />
          </strong>
        );
      case "italic":
        return (
          <em key={i}>
            <InlineNodes nodes={node.children} context={context} />
          </em>
        );
      case "strike":
        return (
          <s key={i}>
            <InlineNodes nodes={node.children} context={context} />
          </s>
        );
      case "underline":
        return (
          <u key={i}>
            <InlineNodes nodes={node.children} context={context} />
          </u>
        );
      case "code":
        return (
          <code key={i} className="rounded bg-zinc-100 px-1 py-0.5 font-mono text-[0.9em] text-rose-700 dark:bg-zinc-800 dark:text-rose-300">
            {node.text}
          </code>
        );
      case "link":
        return (
          <span key={i} className="inline">
            <a
              href={node.href}
              target="_blank"
              rel="noopener noreferrer nofollow"
              title={node.href}
              className="break-words text-sky-700 underline underline-offset-2 hover:text-sky-900 dark:text-sky-400 dark:hover:text-sky-300"
            >
              <InlineNodes nodes={node.children} context={context} />
            </a>
            <CopyButton text={node.href} label={t("chat_markup.copy_link")} />
          </span>
        );
      case "email": {
        const href = safeHref(`mailto:${node.address}`);
        if (!href) return <span key={i}>{node.address}</span>;
        return (
          <span key={i}>
            <a href={href} className="text-sky-700 underline underline-offset-2 dark:text-sky-400">
              {node.address}
            </a>
            <CopyButton text={node.address} label={t("chat_markup.copy_email")} />
          </span>
        );
      }
      case "broadcast":
        return (
          <span key={i} className="rounded bg-violet-100 px-1 font-medium text-violet-800 dark:bg-violet-900/50 dark:text-violet-200">
            {node.text}
          </span>
        );
      case "mention": {
        const self = context.currentUserId !== undefined && String(context.currentUserId) === node.userId;
        const chip = cn(
          "rounded px-1 font-medium",
          self
            ? "bg-amber-100 text-amber-900 dark:bg-amber-900/50 dark:text-amber-100"
            : "bg-sky-100 text-sky-800 hover:bg-sky-200 dark:bg-sky-900/50 dark:text-sky-200 dark:hover:bg-sky-900",
        );
        if (self || !context.onOpenPerson)
          return (
            <span key={i} className={chip} data-mention={node.userId}>
              @{node.name}
            </span>
          );
        const open = context.onOpenPerson;
        return (
          <button
            key={i}
            type="button"
            className={chip}
            data-mention={node.userId}
            onClick={() => open({ id: node.userId, name: node.name })}
          >
            @{node.name}
          </button>
        );
      }
    }
  });
}

function CodeBlock({ text }: { text: string }) {
  const { t } = useTranslation();
  const [copied, setCopied] = useState(false);
  return (
    <div className="relative my-1 rounded-md border border-zinc-200 bg-zinc-50 dark:border-zinc-700 dark:bg-zinc-900">
      <button
        type="button"
        className="absolute top-1 right-1 rounded px-2 py-0.5 text-xs text-zinc-600 hover:bg-zinc-200 dark:text-zinc-300 dark:hover:bg-zinc-700"
        onClick={() => {
          void copyText(text).then((ok) => {
            if (!ok) return;
            setCopied(true);
            setTimeout(() => setCopied(false), 2000);
          });
        }}
      >
        {copied ? t("chat_markup.copied") : t("chat_markup.copy")}
      </button>
      <pre className="overflow-x-auto p-3 pr-16 font-mono text-[13px] whitespace-pre">{text}</pre>
    </div>
  );
}

function Blocks({ blocks, context }: { blocks: readonly Block[]; context: MarkupContext }): ReactNode {
  return blocks.map((block, i) => {
    switch (block.type) {
      case "codeblock":
        return <CodeBlock key={i} text={block.text} />;
      case "table":
        return (
          <div key={i} className="my-1 overflow-x-auto">
            <table className="border-collapse text-sm">
              <thead>
                <tr>
                  {block.header.map((cell, c) => (
                    <th key={c} className="border border-zinc-300 bg-zinc-100 px-2 py-1 text-left dark:border-zinc-700 dark:bg-zinc-800">
                      <InlineNodes nodes={cell} context={context} />
                    </th>
                  ))}
                </tr>
              </thead>
              <tbody>
                {block.rows.map((row, r) => (
                  <tr key={r}>
                    {row.map((cell, c) => (
                      <td key={c} className="border border-zinc-300 px-2 py-1 dark:border-zinc-700">
                        <InlineNodes nodes={cell} context={context} />
                      </td>
                    ))}
                  </tr>
                ))}
              </tbody>
            </table>
          </div>
        );
      case "quote":
        return (
          <blockquote key={i} className="my-0.5 border-l-4 border-zinc-300 pl-2 text-zinc-600 dark:border-zinc-600 dark:text-zinc-300">
            <InlineNodes nodes={block.children} context={context} />
          </blockquote>
        );
      case "bullet":
        return (
          <div key={i} className="flex gap-2 pl-2">
            <span aria-hidden="true">•</span>
            <span>
              <InlineNodes nodes={block.children} context={context} />
            </span>
          </div>
        );
      case "number":
        return (
          <div key={i} className="flex gap-2 pl-2">
            <span>{block.number}.</span>
            <span>
              <InlineNodes nodes={block.children} context={context} />
            </span>
          </div>
        );
      case "break":
        return <br key={i} />;
      case "line":
        return (
          <span key={i}>
            <InlineNodes nodes={block.children} context={context} />
          </span>
        );
    }
  });
}

export interface ChatMarkupProps extends MarkupContext {
  text: string;
  people?: readonly Person[];
  className?: string;
}

/** The formatted content of a message text. */
export const ChatMarkup = memo(function ChatMarkup({ text, people, className, ...context }: ChatMarkupProps) {
  const blocks = useMemo(() => parseMarkup(text, { people, safeHref }), [text, people]);
  return (
    <div className={cn("break-words whitespace-pre-wrap", className)} data-chat-markup="">
      <Blocks blocks={blocks} context={context} />
    </div>
  );
});
