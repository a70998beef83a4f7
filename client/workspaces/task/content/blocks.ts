/**
 * The task content: a list of blocks as the block editor keeps them (`type`, `children`, text
 * leaves with marks). Whatever the server holds is read through `readBlocks`: a value that is
 * not such a list shows as one paragraph of its text, never parsed as HTML or Markdown.
 */
import { safeHref } from "@/chat/markup/links";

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
/** Characters kept of one text leaf, and of a stored value read as JSON. */
export const MAX_TEXT = 50_000;
export const MAX_SOURCE = 2_000_000;

/** Inline element types: they sit among text leaves inside a block. */
const INLINE_TYPES = new Set(["a", "mention"]);

const isRecord = (value: unknown): value is Record<string, unknown> =>
  value !== null && typeof value === "object" && !Array.isArray(value);

/**
 * The chat renderer's link allow-list (http, https, mailto); images take http(s) only.
 * Returns the address as the URL parser writes it, or null.
 */
export function safeContentUrl(value: unknown, image = false): string | null {
  if (typeof value !== "string") return null;
  const href = safeHref(value);
  if (href === null) return null;
  return image && href.startsWith("mailto:") ? null : href;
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

/** The text under a stored node, read without recursion and cut at `MAX_TEXT`. */
function plainText(node: unknown): string {
  let out = "";
  const stack: unknown[] = [node];
  let visited = 0;
  while (stack.length > 0 && out.length < MAX_TEXT && visited++ < MAX_NODES) {
    const item = stack.pop();
    if (!isRecord(item)) continue;
    if (typeof item.text === "string") out += item.text;
    if (Array.isArray(item.children))
      for (let i = item.children.length - 1; i >= 0; i--) stack.push(item.children[i]);
  }
  return out.slice(0, MAX_TEXT);
}

/** Address fields an element may carry, and whether each one is loaded as an image. */
const URL_FIELDS: Record<string, boolean> = { url: false, href: false, image: true, favicon: true };

/** Element fields kept as they are: plain values and short lists of them (sizes, ids). */
const isPlain = (value: unknown) =>
  typeof value === "boolean" ||
  (typeof value === "number" && Number.isFinite(value)) ||
  (typeof value === "string" && value.length <= MAX_TEXT);
const isSmallField = (value: unknown) =>
  value === null || isPlain(value) || (Array.isArray(value) && value.length <= 256 && value.every(isPlain));

/** Turns stored nodes into nodes the editor may hold; `budget.left` counts nodes still allowed. */
function normaliseChildren(nodes: unknown[], depth: number, budget: { left: number }): (Block | TextLeaf)[] {
  const inline = nodes.some(
    (node) => isRecord(node) && (typeof node.text === "string" || INLINE_TYPES.has(node.type as string)),
  );
  const out: (Block | TextLeaf)[] = [];
  for (const node of nodes) {
    if (budget.left <= 0) break;
    budget.left -= 1;
    if (!isRecord(node)) continue;
    if (!("type" in node) && "text" in node) {
      // a text leaf: its marks are kept when they are plain values; the text is cut to size
      const leaf: TextLeaf = { text: typeof node.text === "string" ? node.text.slice(0, MAX_TEXT) : "" };
      for (const [key, mark] of Object.entries(node))
        if (key !== "text" && ["boolean", "number", "string"].includes(typeof mark)) leaf[key] = mark;
      out.push(inline ? leaf : { type: "p", children: [leaf] });
      continue;
    }
    const type = typeof node.type === "string" ? node.type : "";
    const children = Array.isArray(node.children) ? node.children : [];
    const asText = () => {
      const text = plainText(node);
      out.push(inline ? { text } : paragraph(text));
    };
    // unknown types and blocks nested too deep show their text only
    const tooDeep =
      depth > MAX_DEPTH ||
      (depth === MAX_DEPTH && children.some((child) => isRecord(child) && "type" in child));
    if (!BLOCK_TYPES.has(type) || tooDeep) {
      asText();
      continue;
    }
    const element: Block = { type, children: [] };
    let unsafe = false;
    for (const [key, field] of Object.entries(node)) {
      if (key === "type" || key === "children" || !isSmallField(field)) continue;
      if (!(key in URL_FIELDS)) {
        element[key] = field;
        continue;
      }
      // addresses are kept only when allowed, in the form the URL parser writes them
      const safe = safeContentUrl(field, URL_FIELDS[key] || type === "img");
      if (safe !== null) element[key] = safe;
      else if (key === "url") unsafe = true;
    }
    if (unsafe || ((type === "img" || type === "link-preview" || type === "media_embed") && !element.url)) {
      // a link without an allowed address keeps its text; media without one is left out
      if (type === "a") out.push(...normaliseChildren(children, depth + 1, budget));
      else if (type === "link-preview") asText();
      continue;
    }
    if (type === "a" && !element.url) {
      out.push(...normaliseChildren(children, depth + 1, budget));
      continue;
    }
    element.children = normaliseChildren(children, depth + 1, budget);
    if (element.children.length === 0) element.children = [{ text: "" }];
    out.push(inline || !INLINE_TYPES.has(type) ? element : { type: "p", children: [element, { text: "" }] });
  }
  return out;
}

/**
 * The blocks the editor shows for a stored value (a JSON text or the list itself). A value that
 * is not a list shows as one paragraph of its text; in a list, blocks of unknown types show their
 * text, links and images keep only allowed addresses (others lose the link, or the image), and
 * deep or huge content is cut to `MAX_DEPTH` levels, `MAX_NODES` nodes and `MAX_TEXT` per text.
 */
export function readBlocks(value: unknown): Block[] {
  if (value === null || value === undefined || value === "") return [paragraph()];
  let parsed: unknown = value;
  if (typeof value === "string") {
    if (value.length > MAX_SOURCE) return [paragraph(value.slice(0, MAX_TEXT))];
    try {
      parsed = JSON.parse(value);
    } catch {
      return [paragraph(value.slice(0, MAX_TEXT))];
    }
  }
  if (!Array.isArray(parsed)) return [paragraph(typeof value === "string" ? value.slice(0, MAX_TEXT) : "")];
  const blocks = normaliseChildren(parsed, 1, { left: MAX_NODES }).map((node) =>
    "type" in node ? (node as Block) : { type: "p", children: [node] },
  );
  return blocks.length === 0 ? [paragraph()] : blocks;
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
