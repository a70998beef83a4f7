/**
 * Pasted HTML turned into chat markup. The HTML is parsed with DOMParser into a document
 * that has no window (nothing in it loads or runs) and only walked: text nodes are read,
 * elements say which markers to add. Nothing of it is ever inserted as HTML, so a hostile
 * clipboard becomes plain text.
 *
 * bold (b, strong, a weight of bold or 600+) `*x*`; italic (i, em, italic style) `_x_`;
 * strike-through (s, del, strike, line-through) `˜x˜`; underline (u, underline decoration)
 * `<u>x</u>`; code `` `x` ``; pre a fenced block; br a newline; paragraphs, divs, headings
 * and list items end with a newline; tables become pipe tables.
 */

/** Clipboard HTML above this size is not parsed: its plain text is used instead. */
export const MAX_PASTE_HTML = 1_000_000;
/** Elements nested deeper than this are read as their text. */
const MAX_DEPTH = 64;
/** Tables larger than this are read as lines of text. */
const MAX_TABLE_CELLS = 5_000;
const MAX_SPAN = 100;

const DROPPED = new Set([
  "style",
  "script",
  "meta",
  "link",
  "head",
  "title",
  "template",
  "noscript",
  "iframe",
  "object",
  "svg",
  "math",
]);
const BLOCKS = new Set([
  "p",
  "div",
  "h1",
  "h2",
  "h3",
  "h4",
  "h5",
  "h6",
  "li",
  "blockquote",
  "section",
  "article",
  "header",
  "footer",
  "ul",
  "ol",
  "dl",
  "dt",
  "dd",
  "figure",
  "figcaption",
  "hr",
  "address",
]);
const SAFE_LINK = /^(?:https?:\/\/|mailto:)/i;

interface Styles {
  bold: boolean;
  italic: boolean;
  strike: boolean;
  underline: boolean;
}

const NONE: Styles = { bold: false, italic: false, strike: false, underline: false };
const WRAP: { key: keyof Styles; open: string; close: string }[] = [
  { key: "bold", open: "*", close: "*" },
  { key: "italic", open: "_", close: "_" },
  { key: "strike", open: "˜", close: "˜" },
  { key: "underline", open: "<u>", close: "</u>" },
];

function styleOf(element: Element, name: string): string | null {
  const style = element.getAttribute("style");
  if (!style || style.length > 4000) return null;
  const match = new RegExp(`(?:^|;)\\s*${name}\\s*:\\s*([^;]+)`, "i").exec(style);
  return match?.[1]?.trim().toLowerCase() ?? null;
}

/** The styles an element turns on or off, on top of those around it. */
function stylesOf(element: Element, tag: string, around: Styles): Styles {
  const next = { ...around };
  if (tag === "b" || tag === "strong") next.bold = true;
  if (tag === "i" || tag === "em") next.italic = true;
  if (tag === "s" || tag === "del" || tag === "strike") next.strike = true;
  if (tag === "u") next.underline = true;
  const weight = styleOf(element, "font-weight");
  if (weight) {
    const numeric = Number.parseInt(weight, 10);
    // Editors wrap whole documents in <b style="font-weight:normal">: the style wins.
    next.bold = weight === "bold" || weight === "bolder" || (Number.isFinite(numeric) && numeric >= 600);
  }
  const italic = styleOf(element, "font-style");
  if (italic) next.italic = italic === "italic" || italic === "oblique";
  const decoration = [styleOf(element, "text-decoration"), styleOf(element, "text-decoration-line")]
    .filter(Boolean)
    .join(" ");
  if (decoration.includes("line-through")) next.strike = true;
  if (decoration.includes("underline")) next.underline = true;
  return next;
}

/** Puts markers around a run of text, leaving its outer spaces outside them (markers next to a space are not read). */
function wrapRun(text: string, open: string, close: string): string {
  return text
    .split("\n")
    .map((line) => {
      const core = line.trim();
      if (core === "") return line;
      const lead = line.slice(0, line.indexOf(core));
      return lead + open + core + close + line.slice(lead.length + core.length);
    })
    .join("\n");
}

/** The text of an element without the dropped elements' text, read without recursion. */
function textOf(root: Element): string {
  let out = "";
  const stack: Node[] = [root];
  while (stack.length > 0) {
    const node = stack.pop();
    if (!node) break;
    if (node.nodeType === 3) out += node.nodeValue ?? "";
    else if (
      node.nodeType === 1 &&
      (node === root || !DROPPED.has((node as Element).localName.toLowerCase()))
    ) {
      if ((node as Element).localName.toLowerCase() === "br") out += "\n";
      const children = node.childNodes;
      for (let i = children.length - 1; i >= 0; i -= 1) {
        const child = children[i];
        if (child) stack.push(child);
      }
    }
  }
  return out;
}

const collapse = (text: string) => text.replace(/[ \t\r\n\f\v]+/g, " ");
const cellText = (text: string) => collapse(text).trim();

class Walker {
  convert(node: Node, styles: Styles, depth: number): string {
    if (node.nodeType === 3) return collapse(node.nodeValue ?? "");
    if (node.nodeType !== 1) return "";
    const element = node as Element;
    const tag = element.localName.toLowerCase();
    if (DROPPED.has(tag)) return "";
    if (depth > MAX_DEPTH) return collapse(textOf(element));
    if (tag === "br") return "\n";
    if (tag === "pre") return `\n\`\`\`\n${textOf(element).replace(/\n+$/, "")}\n\`\`\`\n`;
    if (tag === "code" || tag === "kbd" || tag === "samp") {
      const code = collapse(textOf(element)).replace(/`/g, "'");
      return code.trim() === "" ? code : `\`${code}\``;
    }
    if (tag === "table") return `\n${this.table(element as HTMLTableElement, depth)}\n`;
    const next = stylesOf(element, tag, styles);
    let inner = "";
    for (const child of element.childNodes) inner += this.convert(child, next, depth + 1);
    for (const { key, open, close } of WRAP)
      if (next[key] && !styles[key]) inner = wrapRun(inner, open, close);
    if (tag === "a") {
      const href = element.getAttribute("href")?.trim() ?? "";
      const label = inner.trim();
      if (SAFE_LINK.test(href) && !/\s/.test(href) && href.length <= 2048) {
        const safe = href.replace(/\(/g, "%28").replace(/\)/g, "%29");
        const plainLabel = label.replace(/[[\]\n]/g, "");
        inner = plainLabel === "" || plainLabel === href ? safe : `[${plainLabel}](${safe})`;
      }
    }
    if (tag === "td" || tag === "th") return `${inner} `;
    return BLOCKS.has(tag) ? `${inner}\n` : inner;
  }

  /** The smallest rectangle holding every filled cell, spans expanded, as a pipe table (or one cell's text). */
  table(table: HTMLTableElement, depth: number): string {
    const grid: string[][] = [];
    let cells = 0;
    const rows = [...table.rows];
    for (let r = 0; r < rows.length; r += 1) {
      const row = rows[r];
      if (!row) continue;
      const current = (grid[r] ??= []);
      let c = 0;
      for (const cell of row.cells) {
        while (current[c] !== undefined) c += 1;
        const text = cellText(this.convert(cell, NONE, depth + 1));
        const colSpan = Math.min(Math.max(1, cell.colSpan), MAX_SPAN);
        const rowSpan = Math.min(Math.max(1, cell.rowSpan), MAX_SPAN);
        for (let dr = 0; dr < rowSpan && r + dr < rows.length; dr += 1) {
          const target = (grid[r + dr] ??= []);
          for (let dc = 0; dc < colSpan; dc += 1) target[c + dc] = text;
          cells += colSpan;
        }
        if (cells > MAX_TABLE_CELLS) return grid.map((line) => line.filter(Boolean).join(" ")).join("\n");
        c += colSpan;
      }
    }
    let top = Infinity;
    let bottom = -1;
    let left = Infinity;
    let right = -1;
    let filled = 0;
    let only = "";
    grid.forEach((line, r) =>
      line.forEach((text, c) => {
        if (!text) return;
        filled += 1;
        only = text;
        top = Math.min(top, r);
        bottom = Math.max(bottom, r);
        left = Math.min(left, c);
        right = Math.max(right, c);
      }),
    );
    if (filled === 0) return "";
    if (top === bottom && left === right) return only;
    const lines: string[] = [];
    for (let r = top; r <= bottom; r += 1) {
      const values: string[] = [];
      for (let c = left; c <= right; c += 1) values.push((grid[r]?.[c] ?? "").replace(/\|/g, "\\|"));
      lines.push(`| ${values.join(" | ")} |`);
      if (r === top) lines.push(`|${" --- |".repeat(right - left + 1)}`);
    }
    return lines.join("\n");
  }
}

/** Tidies converted text: spaces at line ends (outside code fences) go, three or more newlines become two, tabs four spaces. */
export function tidyPasted(text: string): string {
  let fenced = false;
  const lines = text
    .replace(/\r\n?/g, "\n")
    .split("\n")
    .map((line) => {
      if (line.startsWith("```")) {
        fenced = !fenced;
        return line.trim();
      }
      return fenced ? line : line.replace(/^ +| +$/g, "");
    });
  return lines
    .join("\n")
    .replace(/\t/g, "    ")
    .replace(/\n{3,}/g, "\n\n")
    .trim();
}

/** The markup of pasted HTML, or null when it is too large to read (the caller then pastes its plain text). */
export function htmlToMarkup(html: string): string | null {
  if (html.length > MAX_PASTE_HTML) return null;
  const doc = new DOMParser().parseFromString(html, "text/html");
  const walker = new Walker();
  return tidyPasted(walker.convert(doc.body, NONE, 0));
}

/** Plain pasted text: tabs as four spaces, line endings as "\n". */
export function plainToMarkup(text: string): string {
  return text.replace(/\r\n?/g, "\n").replace(/\t/g, "    ");
}
