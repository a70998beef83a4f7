import { useVirtualizer } from "@tanstack/react-virtual";
import type { ReactNode } from "react";

export interface VirtualRowsProps {
  count: number;
  scrollElement: () => HTMLElement | null;
  itemKey: (index: number) => string | number;
  renderRow: (index: number) => ReactNode;
}

/**
 * A long column's cards: only those in view and a few around them are rendered, since every
 * rendered card costs each drag-and-drop update, however little of it changes.
 */
export function VirtualRows({ count, scrollElement, itemKey, renderRow }: VirtualRowsProps) {
  const virtualizer = useVirtualizer({
    count,
    getScrollElement: scrollElement,
    estimateSize: () => 118,
    overscan: 3,
    getItemKey: itemKey,
  });
  return (
    <div style={{ height: virtualizer.getTotalSize(), position: "relative" }}>
      {virtualizer.getVirtualItems().map((row) => (
        // measured in place, so each row takes its real height
        <div
          key={row.key}
          data-index={row.index}
          ref={virtualizer.measureElement}
          style={{ position: "absolute", top: 0, left: 0, right: 0, transform: `translateY(${row.start}px)` }}
        >
          {renderRow(row.index)}
        </div>
      ))}
    </div>
  );
}
