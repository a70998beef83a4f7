/**
 * The chat markup of message texts, read into a small tree that the renderer turns into
 * React elements (never HTML). Blocks: fenced code, pipe tables, quotes ("> "), bullets
 * ("- ", "* ") and numbered items ("1. "). Inside a line: [label](url) links, web
 * addresses, e-mail addresses, bare domains of known endings, @mentions of known people,
 * `code`, and the nestable styles **bold** / *bold*, _italic_, ~~strike~~ / ~strike~ /
 * ˜strike˜ and <u>underline</u>. A marker after "\" or U+2060 is literal.
 *
 * Every step is linear in the input: closing markers are found through "next closer"
 * tables built once per line, never by searching forward from each opener, and nesting is
 * capped, so a hostile text costs time in proportion to its length.
 */

export type Inline =
  | { type: "text"; text: string }
  | { type: "bold" | "italic" | "strike" | "underline"; children: Inline[] }
  | { type: "code"; text: string }
  | { type: "link"; href: string; children: Inline[] }
  | { type: "email"; address: string }
  | { type: "mention"; name: string; userId: string }
  | { type: "broadcast"; text: string };

export type Block =
  | { type: "codeblock"; text: string }
  | { type: "table"; header: Inline[][]; rows: Inline[][][] }
  | { type: "quote"; children: Inline[] }
  | { type: "bullet"; children: Inline[] }
  | { type: "number"; number: string; children: Inline[] }
  | { type: "line"; children: Inline[] }
  | { type: "break" };

export interface Person {
  id: string | number;
  name: string;
}

export const MAX_STYLE_DEPTH = 6;
const BROADCAST = new Set(["all", "todos"]);
const TLDS =
  "com|br|net|org|io|so|co|dev|app|ai|gov|edu|info|biz|online|site|store|tech|xyz|cloud|page|link|live|news|blog|design|studio";
const DOMAIN = new RegExp(`^((?:[a-z0-9](?:[a-z0-9-]{0,61}[a-z0-9])?\\.)+(?:${TLDS}))(/[^\\s<>]*)?$`, "i");
const EMAIL = /^[A-Za-z0-9._%+-]{1,64}@[A-Za-z0-9-]{1,63}(?:\.[A-Za-z0-9-]{1,63})+$/;
const TRAILING = /[).,;:!?*_~'"]+$/;

const isWord = (ch: string | undefined) => ch !== undefined && /[\p{L}\p{N}_]/u.test(ch);
const isSpace = (ch: string | undefined) => ch === undefined || /\s/.test(ch);
const isEscape = (ch: string | undefined) => ch === "\\" || ch === "\u2060";
const MARKER_CHARS = new Set(["*", "_", "~", "˜", "`", "<", "|", "[", "@", "\\", ">", "-"]);

/** Trailing punctuation that belongs to the sentence, not to the address; ")" stays when it closes a "(" of the address. */
export function trimTrailing(address: string): string {
  let out = address;
  for (;;) {
    const match = TRAILING.exec(out);
    if (!match) return out;
    let cut = match[0].length;
    if (match[0].startsWith(")")) {
      const opens = (out.match(/\(/g) ?? []).length;
      const closes = (out.slice(0, out.length - cut).match(/\)/g) ?? []).length;
      if (opens > closes) cut -= 1;
    }
    if (cut <= 0) return out;
    const next = out.slice(0, out.length - cut);
    if (next === out) return out;
    out = next;
    if (!TRAILING.test(out)) return out;
  }
}

// ---- atoms: the parts of a line that styles never look inside --------------------------------

type Atom =
  | { start: number; end: number; node: Inline }
  | { start: number; end: number; link: { href: string; label: { start: number; end: number } | null } };

interface PeopleIndex {
  byName: Map<string, Person>;
  lengths: number[];
}

export function indexPeople(people: readonly Person[]): PeopleIndex {
  const byName = new Map<string, Person>();
  for (const person of people) {
    const name = person.name.trim().toLowerCase();
    if (name !== "" && name.length <= 80 && !byName.has(name)) byName.set(name, person);
  }
  const lengths = [...new Set([...byName.keys()].map((name) => name.length))].sort((a, b) => b - a);
  return { byName, lengths };
}

/** Every position's next index of `ch` at or after it (n when none). */
function nextIndexOf(line: string, ch: string): Int32Array {
  const next = new Int32Array(line.length + 1);
  next[line.length] = line.length;
  for (let i = line.length - 1; i >= 0; i -= 1) next[i] = line[i] === ch ? i : (next[i + 1] ?? line.length);
  return next;
}

function findAtoms(line: string, people: PeopleIndex, safeHref: (raw: string) => string | null): Atom[] {
  const atoms: Atom[] = [];
  const n = line.length;
  const nextClose = nextIndexOf(line, "]");
  const nextOpen = nextIndexOf(line, "[");
  const nextParen = nextIndexOf(line, ")");
  const nextTick = nextIndexOf(line, "`");
  let i = 0;
  while (i < n) {
    const ch = line.charAt(i);
    if (isEscape(ch) && i + 1 < n && MARKER_CHARS.has(line.charAt(i + 1))) {
      i += 2;
      continue;
    }
    if (ch === "`") {
      const close = nextTick[i + 1] ?? n;
      if (close < n && close > i + 1) {
        atoms.push({ start: i, end: close + 1, node: { type: "code", text: line.slice(i + 1, close) } });
        i = close + 1;
        continue;
      }
    }
    if (ch === "[") {
      const close = nextClose[i + 1] ?? n;
      if (close < n && close < (nextOpen[i + 1] ?? n) && line[close + 1] === "(") {
        const paren = nextParen[close + 2] ?? n;
        // Addresses are at most 2048 characters: longer spans are never read, so a line of
        // many "[a](" before one ")" stays linear.
        const raw = paren < n && paren - close - 2 <= 2048 ? line.slice(close + 2, paren) : "";
        if (raw !== "" && !/\s/.test(raw)) {
          const href = safeHref(raw);
          if (href && close > i + 1) {
            atoms.push({ start: i, end: paren + 1, link: { href, label: { start: i + 1, end: close } } });
            i = paren + 1;
            continue;
          }
        }
      }
    }
    if ((ch === "h" || ch === "H") && /^https?:\/\//i.test(line.slice(i, i + 8))) {
      let end = i;
      while (end < n && !/[\s<>]/.test(line.charAt(end))) end += 1;
      const address = trimTrailing(line.slice(i, end));
      const href = safeHref(address);
      if (href) {
        atoms.push({ start: i, end: i + address.length, link: { href, label: null } });
        i += address.length;
        continue;
      }
      i = end;
      continue;
    }
    if (ch === "@" && !isWord(line[i - 1])) {
      const rest = line.slice(i + 1, i + 1 + (people.lengths[0] ?? 0) + 1);
      let matched: Atom | null = null;
      for (const length of people.lengths) {
        const candidate = rest.slice(0, length);
        if (candidate.length < length || isWord(rest[length])) continue;
        const person = people.byName.get(candidate.toLowerCase());
        if (person) {
          matched = {
            start: i,
            end: i + 1 + length,
            node: { type: "mention", name: person.name, userId: String(person.id) },
          };
          break;
        }
      }
      if (!matched) {
        let end = i + 1;
        while (end < n && isWord(line[end]) && end - i < 16) end += 1;
        const word = line.slice(i + 1, end).toLowerCase();
        if (BROADCAST.has(word) && !isWord(line[end]))
          matched = { start: i, end, node: { type: "broadcast", text: line.slice(i, end) } };
      }
      if (matched) {
        atoms.push(matched);
        i = matched.end;
        continue;
      }
    }
    // A word (e-mail or bare domain) starts after the line's start, a space, "(" or "<".
    if (!isSpace(ch) && (i === 0 || /[\s(<]/.test(line.charAt(i - 1)))) {
      let end = i;
      while (end < n && !/[\s<>()]/.test(line.charAt(end))) end += 1;
      const word = trimTrailing(line.slice(i, end));
      if (word.includes("@") && EMAIL.test(word) && safeHref(`mailto:${word}`)) {
        atoms.push({ start: i, end: i + word.length, node: { type: "email", address: word } });
        i += word.length;
        continue;
      }
      if (!word.includes("@") && DOMAIN.test(word)) {
        const href = safeHref(`https://${word}`);
        if (href) {
          atoms.push({ start: i, end: i + word.length, link: { href, label: null } });
          i += word.length;
          continue;
        }
      }
    }
    i += 1;
  }
  return atoms;
}

// ---- styles -----------------------------------------------------------------------------

interface Kind {
  open: string;
  close: string;
  type: "bold" | "italic" | "strike" | "underline";
  /** Whether a marker at i is a valid opener / closer, from its neighbours alone. */
  opens: (line: string, i: number) => boolean;
  closes: (line: string, i: number) => boolean;
}

const plain = (marker: string, type: Kind["type"], single: boolean): Kind => {
  const lone = (line: string, i: number) =>
    !single || (line[i - 1] !== marker && line[i + marker.length] !== marker);
  return {
    open: marker,
    close: marker,
    type,
    opens: (line, i) => lone(line, i) && !isSpace(line[i + marker.length]),
    closes: (line, i) => lone(line, i) && !isSpace(line[i - 1]),
  };
};

const KINDS: Kind[] = [
  plain("**", "bold", false),
  plain("~~", "strike", false),
  plain("*", "bold", true),
  plain("~", "strike", true),
  plain("˜", "strike", true),
  {
    open: "_",
    close: "_",
    type: "italic",
    // snake_case words stay as they are: "_" opens only after a non-word character and
    // closes only before one.
    opens: (line, i) => !isWord(line[i - 1]) && !isSpace(line[i + 1]) && line[i + 1] !== "_",
    closes: (line, i) => !isWord(line[i + 1]) && !isSpace(line[i - 1]) && line[i - 1] !== "_",
  },
  { open: "<u>", close: "</u>", type: "underline", opens: () => true, closes: () => true },
];

/** For each kind, the next valid closer at or after each position, outside atoms and escapes. */
function closerTables(line: string, blocked: Uint8Array): Int32Array[] {
  const n = line.length;
  return KINDS.map((kind) => {
    const table = new Int32Array(n + 1);
    table[n] = n;
    for (let i = n - 1; i >= 0; i -= 1) {
      const here =
        blocked[i] === 0 &&
        line.startsWith(kind.close, i) &&
        !isEscape(line[i - 1]) &&
        kind.closes(line, i) &&
        blocked[i + kind.close.length - 1] === 0;
      table[i] = here ? i : (table[i + 1] ?? n);
    }
    return table;
  });
}

function parseLine(line: string, people: PeopleIndex, safeHref: (raw: string) => string | null): Inline[] {
  const atoms = findAtoms(line, people, safeHref);
  const n = line.length;
  const blocked = new Uint8Array(n + 1);
  const atomAt = new Map<number, Atom>();
  for (const atom of atoms) {
    atomAt.set(atom.start, atom);
    for (let k = atom.start; k < atom.end; k += 1) blocked[k] = 1;
  }
  // The label of a [label](url) link is styled text of its own.
  for (const atom of atoms)
    if ("link" in atom && atom.link.label)
      for (let k = atom.link.label.start; k < atom.link.label.end; k += 1) blocked[k] = 0;
  const tables = closerTables(line, blocked);

  const parse = (start: number, end: number, depth: number): Inline[] => {
    const out: Inline[] = [];
    let text = "";
    const flush = () => {
      if (text !== "") out.push({ type: "text", text });
      text = "";
    };
    let i = start;
    while (i < end) {
      const atom = atomAt.get(i);
      if (atom && atom.end <= end) {
        flush();
        if ("link" in atom) {
          const { href, label } = atom.link;
          const children: Inline[] = label
            ? parse(label.start, label.end, depth + 1)
            : [{ type: "text", text: line.slice(atom.start, atom.end) }];
          out.push({ type: "link", href, children });
        } else {
          out.push(atom.node);
        }
        i = atom.end;
        continue;
      }
      const ch = line.charAt(i);
      if (isEscape(ch) && i + 1 < end && MARKER_CHARS.has(line.charAt(i + 1))) {
        text += line.charAt(i + 1);
        i += 2;
        continue;
      }
      let matched = false;
      if (depth < MAX_STYLE_DEPTH && blocked[i] === 0) {
        for (const [k, kind] of KINDS.entries()) {
          if (!line.startsWith(kind.open, i) || !kind.opens(line, i)) continue;
          const from = i + kind.open.length;
          if (from >= end) continue;
          const close = tables[k]?.[from] ?? end;
          if (close >= end || close === from || close + kind.close.length > end) continue;
          flush();
          out.push({ type: kind.type, children: parse(from, close, depth + 1) });
          i = close + kind.close.length;
          matched = true;
          break;
        }
      }
      if (matched) continue;
      text += ch;
      i += 1;
    }
    flush();
    return out;
  };
  return parse(0, n, 0);
}

// ---- blocks -------------------------------------------------------------------------------

const TABLE_ROW = /^\|.*\|$/;
const SEPARATOR = /^\|(\s*:?-+:?\s*\|)+$/;

function cells(line: string): string[] {
  const inner = line.slice(1, -1);
  const out: string[] = [];
  let cell = "";
  for (let i = 0; i < inner.length; i += 1) {
    if (inner[i] === "\\" && inner[i + 1] === "|") {
      cell += "|";
      i += 1;
    } else if (inner[i] === "|") {
      out.push(cell.trim());
      cell = "";
    } else {
      cell += inner.charAt(i);
    }
  }
  out.push(cell.trim());
  return out;
}

export interface ParseOptions {
  people?: readonly Person[];
  safeHref: (raw: string) => string | null;
}

export function parseMarkup(source: string, options: ParseOptions): Block[] {
  const people = indexPeople(options.people ?? []);
  const inline = (line: string) => parseLine(line, people, options.safeHref);
  const blocks: Block[] = [];
  const parts = source.split("```");
  // An odd number of fences leaves the last one unclosed: it is text.
  if (parts.length % 2 === 0) parts.splice(parts.length - 2, 2, `${parts[parts.length - 2] ?? ""}\`\`\`${parts[parts.length - 1] ?? ""}`);
  parts.forEach((part, index) => {
    if (index % 2 === 1) {
      blocks.push({ type: "codeblock", text: part.replace(/^\n/, "").replace(/\n$/, "") });
      return;
    }
    let text = part;
    if (index > 0) text = text.replace(/^\n/, "");
    if (index < parts.length - 1) text = text.replace(/\n$/, "");
    if (text === "") return;
    const lines = text.split("\n");
    let lastWasLine = false;
    for (let l = 0; l < lines.length; l += 1) {
      const line = lines[l] ?? "";
      if (TABLE_ROW.test(line.trim()) && SEPARATOR.test((lines[l + 1] ?? "").trim())) {
        const header = cells(line.trim()).map(inline);
        const rows: Inline[][][] = [];
        l += 2;
        while (l < lines.length && TABLE_ROW.test((lines[l] ?? "").trim())) {
          rows.push(cells((lines[l] ?? "").trim()).map(inline));
          l += 1;
        }
        l -= 1;
        blocks.push({ type: "table", header, rows });
        lastWasLine = false;
        continue;
      }
      const numbered = /^(\d{1,9})\. /.exec(line);
      if (line.startsWith("> ")) blocks.push({ type: "quote", children: inline(line.slice(2)) });
      else if (line.startsWith("- ") || line.startsWith("* "))
        blocks.push({ type: "bullet", children: inline(line.slice(2)) });
      else if (numbered)
        blocks.push({ type: "number", number: numbered[1] ?? "", children: inline(line.slice(numbered[0].length)) });
      else {
        // Ordinary lines are joined with line breaks; none follows a block line.
        if (lastWasLine) blocks.push({ type: "break" });
        blocks.push({ type: "line", children: inline(line) });
        lastWasLine = true;
        continue;
      }
      lastWasLine = false;
    }
  });
  return blocks;
}

/** The plain text of inline nodes (for labels and tests). */
export function inlineText(nodes: readonly Inline[]): string {
  return nodes
    .map((node) => {
      switch (node.type) {
        case "text":
          return node.text;
        case "code":
          return node.text;
        case "email":
          return node.address;
        case "mention":
          return `@${node.name}`;
        case "broadcast":
          return node.text;
        default:
          return inlineText(node.children);
      }
    })
    .join("");
}
