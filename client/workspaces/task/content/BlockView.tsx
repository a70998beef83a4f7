/** Shows a block list as React elements: text stays text, addresses pass the allow-list. */
import type { ReactNode } from "react";
import { safeContentUrl, type Block, type TextLeaf } from "./blocks";

const isLeaf = (node: Block | TextLeaf): node is TextLeaf => typeof (node as TextLeaf).text === "string";

function Leaf({ leaf }: { leaf: TextLeaf }) {
  let out: ReactNode = leaf.text;
  if (leaf.bold) out = <strong>{out}</strong>;
  if (leaf.italic) out = <em>{out}</em>;
  if (leaf.underline) out = <u>{out}</u>;
  if (leaf.code) out = <code className="rounded bg-zinc-100 px-1 dark:bg-zinc-800">{out}</code>;
  return <>{out}</>;
}

function Children({ nodes }: { nodes: (Block | TextLeaf)[] }) {
  return (
    <>
      {nodes.map((node, index) =>
        isLeaf(node) ? <Leaf key={index} leaf={node} /> : <BlockNode key={index} block={node} />,
      )}
    </>
  );
}

const HEADING: Record<string, string> = {
  h1: "text-2xl font-bold",
  h2: "text-xl font-bold",
  h3: "text-lg font-semibold",
  h4: "text-base font-semibold",
  h5: "text-sm font-semibold",
  h6: "text-sm font-semibold uppercase",
};

export function BlockNode({ block }: { block: Block }) {
  const children = <Children nodes={block.children} />;
  switch (block.type) {
    case "h1":
    case "h2":
    case "h3":
    case "h4":
    case "h5":
    case "h6": {
      const Tag = block.type;
      return <Tag className={HEADING[block.type]}>{children}</Tag>;
    }
    case "blockquote":
      return (
        <blockquote className="border-l-4 border-zinc-300 pl-3 italic dark:border-zinc-600">
          {children}
        </blockquote>
      );
    case "ul":
      return <ul className="list-disc pl-6">{children}</ul>;
    case "ol":
      return <ol className="list-decimal pl-6">{children}</ol>;
    case "li":
      return <li>{children}</li>;
    case "code_block":
      return (
        <pre className="overflow-x-auto rounded bg-zinc-100 p-2 text-sm dark:bg-zinc-800">{children}</pre>
      );
    case "code_line":
      return <div>{children}</div>;
    case "hr":
      return <hr className="my-2 border-zinc-300 dark:border-zinc-700" />;
    case "table":
      return (
        <table className="border-collapse text-sm">
          <tbody>{children}</tbody>
        </table>
      );
    case "tr":
      return <tr>{children}</tr>;
    case "td":
    case "th":
      return <td className="border border-zinc-300 px-2 py-1 dark:border-zinc-700">{children}</td>;
    case "a": {
      const href = safeContentUrl(block.url);
      return href ? (
        <a
          href={href}
          target="_blank"
          rel="noopener noreferrer nofollow"
          className="text-brand-600 underline dark:text-brand-100"
        >
          {children}
        </a>
      ) : (
        <span>{children}</span>
      );
    }
    case "img": {
      const src = safeContentUrl(block.url, true);
      return src ? (
        <img src={src} alt="" loading="lazy" referrerPolicy="no-referrer" className="max-w-full rounded" />
      ) : null;
    }
    case "link-preview": {
      const href = safeContentUrl(block.url);
      const title = typeof block.title === "string" && block.title ? block.title : (href ?? "");
      return href ? (
        <a
          href={href}
          target="_blank"
          rel="noopener noreferrer nofollow"
          className="block rounded border border-zinc-200 p-2 text-sm dark:border-zinc-700"
        >
          {title}
        </a>
      ) : null;
    }
    case "mention":
      return (
        <span className="rounded bg-brand-600/10 px-1">
          @{typeof block.value === "string" ? block.value : ""}
          {children}
        </span>
      );
    default:
      return <p>{children}</p>;
  }
}

export function BlockView({ blocks }: { blocks: Block[] }) {
  return (
    <div className="flex flex-col gap-2 break-words" data-testid="task-content-view">
      {blocks.map((block, index) => (
        <BlockNode key={index} block={block} />
      ))}
    </div>
  );
}
