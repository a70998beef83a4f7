/**
 * The timeline's rows, virtualised: only the rows near the view are in the DOM, each measured
 * where it is drawn. Rows added above the view keep the row in view where it was (reverse
 * paging); rows added below follow the end while the reader is there. The loaders of more pages
 * sit in the list's padding, and the day of the topmost row floats over the list.
 */
import { useVirtualizer } from "@tanstack/react-virtual";
import { useImperativeHandle, type ReactNode, type Ref } from "react";
import { dayAt, estimateRow, LOADER_PX, type TimelineRow } from "./rows";

export interface TimelineHandle {
  scrollToIndex: (index: number, align: "start" | "center" | "end") => void;
}

export interface VirtualTimelineProps {
  ref: Ref<TimelineHandle>;
  rows: readonly TimelineRow[];
  scrollElement: () => HTMLElement | null;
  /**
   * Whether the view follows rows added at the end while it is within `endThreshold` pixels of
   * it: when the rows run to the chat's newest message. A view opened on old messages keeps
   * the row it shows instead, when the next page comes in below.
   */
  follow: boolean;
  endThreshold: number;
  /** The loaders shown when there are more pages above or below, or null. */
  older: ReactNode;
  newer: ReactNode;
  renderRow: (row: TimelineRow) => ReactNode;
  dayLabel: (day: Date) => string;
}

export function VirtualTimeline({
  ref,
  rows,
  scrollElement,
  follow,
  endThreshold,
  older,
  newer,
  renderRow,
  dayLabel,
}: VirtualTimelineProps) {
  const virtualizer = useVirtualizer({
    count: rows.length,
    getScrollElement: scrollElement,
    estimateSize: (index) => estimateRow(rows[index]),
    getItemKey: (index) => rows[index]?.key ?? index,
    overscan: 6,
    anchorTo: "end",
    followOnAppend: follow,
    scrollEndThreshold: endThreshold,
    paddingStart: older ? LOADER_PX : 8,
    paddingEnd: newer ? LOADER_PX : 8,
  });
  useImperativeHandle(
    ref,
    () => ({ scrollToIndex: (index, align) => virtualizer.scrollToIndex(index, { align }) }),
    [virtualizer],
  );
  const offset = virtualizer.scrollOffset ?? 0;
  const top = virtualizer.getVirtualItemForOffset(offset);
  const floatingDay = top && offset > LOADER_PX ? dayAt(rows, top.index) : null;
  return (
    <>
      {floatingDay ? (
        <div className="pointer-events-none sticky top-0 z-[5] flex h-0 justify-center" aria-hidden="true">
          <span className="mt-1 h-fit rounded-full border border-zinc-200 bg-white px-3 py-0.5 text-xs font-medium text-zinc-600 shadow-sm dark:border-zinc-700 dark:bg-zinc-900 dark:text-zinc-300">
            {dayLabel(floatingDay)}
          </span>
        </div>
      ) : null}
      <div className="relative w-full" style={{ height: virtualizer.getTotalSize() }}>
        {older ? <div className="absolute inset-x-0 top-0 flex justify-center py-2">{older}</div> : null}
        {virtualizer.getVirtualItems().map((item) => {
          const row = rows[item.index];
          if (!row) return null;
          return (
            <div
              key={item.key}
              data-index={item.index}
              ref={virtualizer.measureElement}
              className="absolute inset-x-0 top-0"
              style={{ transform: `translateY(${item.start}px)` }}
            >
              {renderRow(row)}
            </div>
          );
        })}
        {newer ? <div className="absolute inset-x-0 bottom-0 flex justify-center py-2">{newer}</div> : null}
      </div>
    </>
  );
}
