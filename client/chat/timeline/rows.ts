/**
 * The timeline as one flat list of rows for the virtualiser: the day separators, the unread
 * divider and the message groups (or system lines), in reading order. Keys stay the same when
 * pages are added at either end, so measured heights and the scroll anchor survive paging. (The
 * loaders of earlier and later pages sit in the list's padding, outside the rows, so that the
 * anchor is always a row of content.)
 */
import type { DaySection, Group } from "./grouping";

export type TimelineRow =
  | { kind: "day"; key: string; day: Date }
  | { kind: "divider"; key: "unread-divider" }
  | { kind: "group"; key: string; day: Date; group: Group };

/** `dividerBeforeId`: the message the unread divider stands before, when it is shown. */
export function timelineRows(sections: readonly DaySection[], dividerBeforeId: string | null): TimelineRow[] {
  const rows: TimelineRow[] = [];
  for (const section of sections) {
    rows.push({ kind: "day", key: `day-${section.day.getTime()}`, day: section.day });
    for (const group of section.groups) {
      if (dividerBeforeId !== null && String(group.messages[0]?.id) === dividerBeforeId)
        rows.push({ kind: "divider", key: "unread-divider" });
      rows.push({ kind: "group", key: `group-${group.key}`, day: section.day, group });
    }
  }
  return rows;
}

/** The index of the row that shows a message, or -1. */
export function rowOfMessage(rows: readonly TimelineRow[], messageId: string): number {
  return rows.findIndex(
    (row) => row.kind === "group" && row.group.messages.some((message) => String(message.id) === messageId),
  );
}

/** The index of the unread divider's row, or -1. */
export const dividerRow = (rows: readonly TimelineRow[]) => rows.findIndex((row) => row.kind === "divider");

/**
 * The day the reader is in at a row (for the floating day label): the row's own day, or the
 * next row's for the divider.
 */
export function dayAt(rows: readonly TimelineRow[], index: number): Date | null {
  for (let i = Math.max(0, index); i < rows.length; i += 1) {
    const row = rows[i];
    if (row && (row.kind === "day" || row.kind === "group")) return row.day;
  }
  return null;
}

const MESSAGE_LINE_PX = 22;

/**
 * A first guess of a row's height before it is measured: close guesses keep the scroll bar
 * steady while pages come in.
 */
export function estimateRow(row: TimelineRow | undefined): number {
  if (!row) return 40;
  switch (row.kind) {
    case "day":
      return 40;
    case "divider":
      return 32;
    case "group": {
      if (row.group.system) return 40;
      let height = 36;
      for (const message of row.group.messages) {
        const text = message.content?.text ?? "";
        const lines = Math.max(1, text.split("\n").length + Math.floor(text.length / 120));
        height += lines * MESSAGE_LINE_PX + 4;
        if (message.parent) height += 40;
        if ((message.content?.medias?.length ?? 0) > 0) height += 72;
        if (message.reactions && Object.keys(message.reactions).length > 0) height += 30;
      }
      return height;
    }
  }
}

/** The height of the loader in the list's padding at an end with more pages. */
export const LOADER_PX = 40;

/** Rows this far (in pixels) from an end load the next pages there. */
export const PAGE_AHEAD_PX = 1200;

/** Which end needs more pages, given where the reader is in the list. */
export function pagingNeed(
  view: { scrollTop: number; clientHeight: number; scrollHeight: number },
  more: { older: boolean; newer: boolean },
): "older" | "newer" | null {
  if (more.older && view.scrollTop < PAGE_AHEAD_PX) return "older";
  if (more.newer && view.scrollHeight - view.scrollTop - view.clientHeight < PAGE_AHEAD_PX) return "newer";
  return null;
}
