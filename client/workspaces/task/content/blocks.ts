/**
 * The task content: a list of blocks as the block editor keeps them (`type`, `children`, text
 * leaves with marks). Whatever the server holds is read through `readBlocks`: a value that is
 * not such a list shows as one paragraph of its text, never parsed as HTML or Markdown.
 */

export interface TextLeaf {
  text: string;
  bold?: boolean;
  italic?: boolean;
  underline?: boolean;
  [mark: string]: unknown;
}

export interface Block {
  type: string;
  children: (Block | TextLeaf)[];
  url?: string;
  [field: string]: unknown;
}

/** The block types this client reads or writes. */
export const BLOCK_TYPES = new Set([
  "p",
  "h1",
  "h2",
  "h3",
  "h4",
  "h5",
  "h6",
  "blockquote",
  "ul",
  "ol",
  "li",
  "lic",
  "code_block",
  "code_line",
  "hr",
  "img",
  "table",
  "tr",
  "td",
  "th",
  "link-preview",
  "a",
  "mention",
  "toggle",
  "callout",
  "media_embed",
  "column",
]);

export const MAX_DEPTH = 12;
export const MAX_NODES = 20_000;

const isRecord = (value: unknown): value is Record<string, unknown> =>
  value !== null && typeof value === "object" && !Array.isArray(value);

/**
 * Links may point to http(s) and mailto, images to http(s) only: the same list the server
 * keeps and the message renderer follows.
 */
export function safeContentUrl(value: unknown, image = false): string | null {
  if (typeof value !== "string" || value.length === 0 || value.length > 2048) return null;
  for (const char of value) {
    const code = char.charCodeAt(0);
    if (code <= 0x20 || code === 0x7f) return null;
  }
  const colon = value.indexOf(":");
  if (colon < 0) return null;
  const scheme = value.slice(0, colon).toLowerCase();
  if (scheme === "http" || scheme === "https")
    return value.slice(colon, colon + 3) === "://" && value.length > colon + 3 ? value : null;
  return !image && scheme === "mailto" && value.length > colon + 1 ? value : null;
}

export const paragraph = (text = ""): Block => ({ type: "p", children: [{ text }] });

/** Whether a value is a list of known blocks within the bounds (addresses checked too). */
export function isBlockList(value: unknown): value is Block[] {
  if (!Array.isArray(value)) return false;
  const stack: { node: unknown; depth: number; top: boolean }[] = (value as unknown[]).map((node) => ({
    node,
    depth: 1,
    top: true,
  }));
  let nodes = 0;
  for (let item = stack.pop(); item !== undefined; item = stack.pop()) {
    const { node, depth, top } = item;
    if (++nodes > MAX_NODES || !isRecord(node)) return false;
    if ("text" in node) {
      if (top || typeof node.text !== "string" || "children" in node || "type" in node) return false;
      continue;
    }
    if (typeof node.type !== "string" || !BLOCK_TYPES.has(node.type) || !Array.isArray(node.children))
      return false;
    if (depth > MAX_DEPTH) return false;
    for (const field of ["url", "image", "favicon", "href"]) {
      const url = node[field];
      if (url === undefined || url === null) continue;
      if (safeContentUrl(url, field !== "url" && field !== "href" ? true : node.type === "img") === null)
        return false;
    }
    for (const child of node.children) stack.push({ node: child, depth: depth + 1, top: false });
  }
  return true;
}

/** The blocks to show for a stored value (a JSON text or the list itself). */
export function readBlocks(value: unknown): Block[] {
  if (value === null || value === undefined || value === "") return [paragraph()];
  let parsed: unknown = value;
  if (typeof value === "string") {
    try {
      parsed = JSON.parse(value);
    } catch {
      return [paragraph(value)];
    }
  }
  if (isBlockList(parsed)) return parsed.length === 0 ? [paragraph()] : parsed;
  return [paragraph(typeof value === "string" ? value : "")];
}

/** The plain text of the blocks (one line per block). */
export function blocksText(blocks: readonly (Block | TextLeaf)[]): string {
  return blocks
    .map((node) =>
      "text" in node && typeof node.text === "string" ? node.text : blocksText((node as Block).children),
    )
    .join("");
}

/** True when the blocks hold no text and no media. */
export function isEmptyContent(blocks: readonly Block[]): boolean {
  return blocks.every((block) => block.type === "p" && blocksText(block.children).trim() === "");
}

/** Keys in sorted order at every level, so that equal content always reads the same. */
function sortedKeys(value: unknown): unknown {
  if (Array.isArray(value)) return value.map(sortedKeys);
  if (!isRecord(value)) return value;
  return Object.fromEntries(
    Object.keys(value)
      .sort()
      .map((key) => [key, sortedKeys(value[key])]),
  );
}

/** The content written the one way it is compared and sent (the server keeps keys sorted too). */
export const serialise = (blocks: readonly Block[]) => JSON.stringify(sortedKeys(blocks));
