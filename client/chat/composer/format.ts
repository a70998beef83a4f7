/**
 * The formatting actions of the message field, as edits of its chat markup: each takes the
 * text and the selection and gives the new text and the selection over the same words, so
 * the field's value is always markup and the user's selection survives the change.
 *
 * Inline styles wrap each selected line in their markers (`*bold*`, `_italic_`,
 * `<u>underline</u>`, `~strike~`, `` `code` ``); blocks prefix the touched lines ("1. ",
 * "- ", "> ") or fence them in three backquotes. A second press of the same action unwraps.
 */

export interface Edit {
  text: string;
  start: number;
  end: number;
}

export type InlineFormat = "bold" | "italic" | "underline" | "strike" | "code";
export type BlockFormat = "numbered" | "bullet" | "quote";
export type Format = InlineFormat | BlockFormat | "codeBlock";

const MARKERS: Record<InlineFormat, { open: string; close: string }> = {
  bold: { open: "*", close: "*" },
  italic: { open: "_", close: "_" },
  underline: { open: "<u>", close: "</u>" },
  strike: { open: "~", close: "~" },
  code: { open: "`", close: "`" },
};

const PREFIX: Record<BlockFormat, RegExp> = {
  numbered: /^\d{1,9}\. /,
  bullet: /^[-*+] /,
  quote: /^> ?/,
};
const ANY_PREFIX = /^(?:\d{1,9}\. |[-*+] |> ?)/;
const FENCE = "```";

const lineStart = (text: string, at: number) => text.lastIndexOf("\n", at - 1) + 1;
const lineEnd = (text: string, at: number) => {
  const end = text.indexOf("\n", at);
  return end < 0 ? text.length : end;
};

/** Whether a position lies inside a fenced code block (an odd number of fences before it). */
export function inCodeBlock(text: string, at: number): boolean {
  let count = 0;
  for (let i = text.indexOf(FENCE); i >= 0 && i < at; i = text.indexOf(FENCE, i + FENCE.length)) {
    if (i + FENCE.length > at) break;
    count += 1;
  }
  return count % 2 === 1;
}

const isSpace = (ch: string | undefined) => ch === undefined || /\s/.test(ch);
const isWord = (ch: string | undefined) => ch !== undefined && /[\p{L}\p{N}_]/u.test(ch);

/**
 * The styled span of one kind around a position of a line, as [opener, closer) indices of
 * the line, read the way the renderer reads markers: an opener is followed by a non-space,
 * a closer follows one, "_" never opens or closes inside a word, "\" or U+2060 escapes.
 * Runs of "*" or "~" count as one marker, so `**bold**` is found too.
 */
function spanAround(
  line: string,
  at: number,
  format: InlineFormat,
): { open: number; close: number; openLength: number; closeLength: number } | null {
  const { open, close } = MARKERS[format];
  const n = line.length;
  let openAt = -1;
  let openLength = 0;
  for (let i = 0; i < n;) {
    const escaped = line[i - 1] === "\\" || line[i - 1] === "\u2060";
    if (format === "underline") {
      if (!escaped && openAt < 0 && line.startsWith(open, i)) {
        openAt = i;
        openLength = open.length;
        i += open.length;
        continue;
      }
      if (!escaped && openAt >= 0 && line.startsWith(close, i)) {
        if (openAt < at && i >= at) return { open: openAt, close: i, openLength, closeLength: close.length };
        openAt = -1;
        i += close.length;
        continue;
      }
      i += 1;
      continue;
    }
    if (format === "code") {
      if (line[i] === "`" && !escaped) {
        if (openAt < 0) {
          openAt = i;
          openLength = 1;
        } else {
          if (openAt < at && i >= at) return { open: openAt, close: i, openLength, closeLength: 1 };
          openAt = -1;
        }
      }
      i += 1;
      continue;
    }
    if (line[i] !== open || escaped) {
      i += 1;
      continue;
    }
    let run = 1;
    if (format !== "italic") while (run < 2 && line[i + run] === open) run += 1;
    const before = line[i - 1];
    const after = line[i + run];
    const opens = !isSpace(after) && (format !== "italic" || !isWord(before));
    const closes = !isSpace(before) && (format !== "italic" || !isWord(after));
    if (openAt >= 0 && closes && i > openAt + openLength) {
      if (openAt < at && i >= at) return { open: openAt, close: i, openLength, closeLength: run };
      openAt = -1;
    } else if (openAt < 0 && opens) {
      openAt = i;
      openLength = run;
    }
    i += run;
  }
  return null;
}

export interface FormatState {
  active: Record<Format, boolean>;
  disabled: Record<Format, boolean>;
}

/** Which formats hold at the selection's start, and which actions make sense there. */
export function formatState(text: string, start: number, end: number = start): FormatState {
  const from = lineStart(text, start);
  const line = text.slice(from, lineEnd(text, start));
  const caret = start - from;
  const codeBlock = inCodeBlock(text, start);
  const around = (format: InlineFormat) => !codeBlock && spanAround(line, caret, format) !== null;
  const code = around("code");
  const touched = text
    .slice(from, lineEnd(text, end))
    .split("\n")
    .filter((l) => l.trim() !== "");
  const block = (format: BlockFormat) =>
    !codeBlock && touched.length > 0 && touched.every((l) => PREFIX[format].test(l));
  const inline = code || codeBlock;
  return {
    active: {
      bold: !inline && around("bold"),
      italic: !inline && around("italic"),
      underline: !inline && around("underline"),
      strike: !inline && around("strike"),
      code,
      numbered: block("numbered"),
      bullet: block("bullet"),
      quote: block("quote"),
      codeBlock,
    },
    disabled: {
      bold: inline,
      italic: inline,
      underline: inline,
      strike: inline,
      code: codeBlock,
      numbered: codeBlock,
      bullet: codeBlock,
      quote: codeBlock,
      codeBlock: code,
    },
  };
}

/** Wraps or unwraps an inline style over the selection; a collapsed caret inside the style unwraps it, elsewhere gets an empty pair to type into. */
export function toggleInline(edit: Edit, format: InlineFormat): Edit {
  const { text, start, end } = edit;
  const { open, close } = MARKERS[format];
  if (start === end) {
    const from = lineStart(text, start);
    const span = spanAround(text.slice(from, lineEnd(text, start)), start - from, format);
    if (span) {
      const o = from + span.open;
      const c = from + span.close;
      const next = text.slice(0, o) + text.slice(o + span.openLength, c) + text.slice(c + span.closeLength);
      const caret = start - span.openLength;
      return { text: next, start: caret, end: caret };
    }
    return {
      text: text.slice(0, start) + open + close + text.slice(end),
      start: start + open.length,
      end: start + open.length,
    };
  }
  const selected = text.slice(start, end);
  // The markers just outside the selection: unwrap them.
  if (
    text.slice(Math.max(0, start - open.length), start) === open &&
    text.slice(end, end + close.length) === close &&
    !selected.includes("\n")
  ) {
    return {
      text: text.slice(0, start - open.length) + selected + text.slice(end + close.length),
      start: start - open.length,
      end: end - open.length,
    };
  }
  const lines = selected.split("\n");
  const core = (l: string) => l.trim();
  const wrapped = (l: string) =>
    core(l).length >= open.length + close.length + 1 && core(l).startsWith(open) && core(l).endsWith(close);
  const filled = lines.filter((l) => core(l) !== "");
  if (filled.length === 0) return edit;
  const unwrap = filled.every(wrapped);
  const out = lines.map((l) => {
    const inner = core(l);
    if (inner === "") return l;
    const lead = l.slice(0, l.indexOf(inner));
    const trail = l.slice(lead.length + inner.length);
    const body = unwrap ? inner.slice(open.length, inner.length - close.length) : open + inner + close;
    return lead + body + trail;
  });
  const replaced = out.join("\n");
  // The selection keeps covering the same words: on one line past the opener and before the
  // closer (a second press finds them just outside); over several lines with the markers
  // inside it, so that a second press finds every line wrapped.
  const inside = unwrap || lines.length > 1 ? 0 : 1;
  const firstLead = lines.findIndex((l) => core(l) !== "");
  const lastLead = lines.length - 1 - [...lines].reverse().findIndex((l) => core(l) !== "");
  const lead = (lines[firstLead] ?? "").length - (lines[firstLead] ?? "").trimStart().length;
  const offsetBefore = lines.slice(0, firstLead).reduce((sum, l) => sum + l.length + 1, 0);
  const trail = (lines[lastLead] ?? "").length - (lines[lastLead] ?? "").trimEnd().length;
  const tail = lines.slice(lastLead + 1).reduce((sum, l) => sum + l.length + 1, 0);
  const newStart = start + offsetBefore + lead + inside * open.length;
  const newEnd = start + replaced.length - tail - trail - inside * close.length;
  return { text: text.slice(0, start) + replaced + text.slice(end), start: newStart, end: newEnd };
}

/**
 * Numbered list, bullets or quote over the lines the selection touches: unwrapped when every
 * touched line already has it, otherwise other block prefixes are taken off and each line
 * gets this one (numbers counting the filled lines).
 */
export function toggleBlock(edit: Edit, format: BlockFormat): Edit {
  const { text, start, end } = edit;
  const from = lineStart(text, start);
  const to = lineEnd(text, Math.max(start, end - (end > start && text[end - 1] === "\n" ? 1 : 0)));
  const lines = text.slice(from, to).split("\n");
  const filled = lines.filter((l) => l.trim() !== "");
  const unwrap = filled.length > 0 && filled.every((l) => PREFIX[format].test(l));
  let number = 0;
  // Per line: its old start, the characters removed from its front and the prefix added.
  const shifts: { at: number; removed: number; added: number }[] = [];
  let at = from;
  const out = lines.map((l) => {
    const old = (unwrap ? PREFIX[format] : ANY_PREFIX).exec(l)?.[0] ?? "";
    const rest = l.slice(old.length);
    let prefix = "";
    if (!unwrap && (rest.trim() !== "" || lines.length === 1)) {
      number += 1;
      prefix = format === "numbered" ? `${number}. ` : format === "bullet" ? "- " : "> ";
    }
    shifts.push({ at, removed: old.length, added: prefix.length });
    at += l.length + 1;
    return prefix + rest;
  });
  const map = (position: number) => {
    let moved = position;
    for (const shift of shifts) {
      if (shift.at > position) break;
      const inPrefix = Math.min(position - shift.at, shift.removed);
      moved += shift.added - inPrefix;
    }
    return moved;
  };
  // A selection from the start of its first line keeps the new prefix inside it.
  const newStart = start !== end && start === from ? from : map(start);
  return { text: text.slice(0, from) + out.join("\n") + text.slice(to), start: newStart, end: map(end) };
}

/** Fences the touched lines in a code block, or takes away the fences of the block around the caret. */
export function toggleCodeBlock(edit: Edit): Edit {
  const { text, start, end } = edit;
  if (inCodeBlock(text, start)) {
    const open = text.lastIndexOf(FENCE, start - FENCE.length >= 0 ? start - FENCE.length : 0);
    let close = text.indexOf(FENCE, Math.max(start, open + FENCE.length));
    if (open < 0) return edit;
    if (close < 0) close = text.length;
    const openLength = FENCE.length + (text[open + FENCE.length] === "\n" ? 1 : 0);
    const closeFrom = text[close - 1] === "\n" && close - 1 >= open + openLength ? close - 1 : close;
    const closeTo = Math.min(text.length, close + FENCE.length);
    const body = text.slice(open + openLength, closeFrom);
    const next = text.slice(0, open) + body + text.slice(closeTo);
    const clamp = (p: number) => Math.max(open, Math.min(open + body.length, p - openLength));
    return { text: next, start: clamp(start), end: clamp(end) };
  }
  const from = lineStart(text, start);
  const to = lineEnd(text, Math.max(start, end - (end > start && text[end - 1] === "\n" ? 1 : 0)));
  const opener = `${FENCE}\n`;
  const next = `${text.slice(0, from)}${opener}${text.slice(from, to)}\n${FENCE}${text.slice(to)}`;
  return { text: next, start: start + opener.length, end: end + opener.length };
}

/** Applies one toolbar action. */
export function applyFormat(edit: Edit, format: Format): Edit {
  if (format === "codeBlock") return toggleCodeBlock(edit);
  if (format === "numbered" || format === "bullet" || format === "quote") return toggleBlock(edit, format);
  return toggleInline(edit, format);
}

const SCHEME = /^(?:https?:\/\/|mailto:)/i;
export const MAX_LINK = 2048;

/** The address a link gets: trimmed, `https://` added unless it names http(s) or mailto, and characters the markup would end on encoded. */
export function normaliseHref(raw: string): string {
  const trimmed = raw.trim().slice(0, MAX_LINK);
  if (trimmed === "") return "";
  const withScheme = SCHEME.test(trimmed) ? trimmed : `https://${trimmed}`;
  return withScheme.replace(/\s/g, "%20").replace(/\(/g, "%28").replace(/\)/g, "%29");
}

/** Replaces the selection by a link (`[text](address)`, or the bare address when the text is empty or equal) and puts the caret after it. */
export function insertLink(edit: Edit, label: string, address: string): Edit {
  const href = normaliseHref(address);
  if (href === "") return edit;
  // Brackets and line breaks would end the label early.
  const shown = label
    .replace(/[\r\n]+/g, " ")
    .replace(/[[\]]/g, "")
    .trim();
  const link = shown === "" || shown === href || shown === address.trim() ? href : `[${shown}](${href})`;
  const caret = edit.start + link.length;
  return {
    text: edit.text.slice(0, edit.start) + link + edit.text.slice(edit.end),
    start: caret,
    end: caret,
  };
}

/**
 * Shift+Enter inside a list item: a new item after it ("- " or the next number), or, on an
 * empty item, the end of the list (the empty item's marker goes away). Null elsewhere: the
 * field then inserts its ordinary new line.
 */
export function continueList(edit: Edit): Edit | null {
  const { text, start, end } = edit;
  if (start !== end || inCodeBlock(text, start)) return null;
  const from = lineStart(text, start);
  const line = text.slice(from, lineEnd(text, start));
  const bullet = /^([-*+]) /.exec(line);
  const numbered = /^(\d{1,9})\. /.exec(line);
  const prefix = bullet?.[0] ?? numbered?.[0];
  if (!prefix || start - from < prefix.length) return null;
  if (line.slice(prefix.length).trim() === "") {
    const next = text.slice(0, from) + line.slice(prefix.length) + text.slice(from + line.length);
    return { text: next, start: from, end: from };
  }
  const nextPrefix = numbered ? `${Number(numbered[1]) + 1}. ` : `${bullet?.[1] ?? "-"} `;
  const inserted = `\n${nextPrefix}`;
  const caret = start + inserted.length;
  return { text: text.slice(0, start) + inserted + text.slice(end), start: caret, end: caret };
}
