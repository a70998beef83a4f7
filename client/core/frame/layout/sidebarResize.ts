/** Sidebar width rules: bounds, the drag threshold, collapse and the click toggle. */
export const SIDEBAR = {
  min: 170,
  max: 322,
  default: 272,
  collapsed: 64,
  threshold: 4,
} as const;

/** The starting width: the stored one when it is within bounds, else the default. */
export function initialSidebarWidth(stored: unknown): number {
  const width = typeof stored === "string" && stored.trim() !== "" ? Number(stored) : stored;
  return typeof width === "number" && Number.isFinite(width) && width >= SIDEBAR.min && width <= SIDEBAR.max
    ? width
    : SIDEBAR.default;
}

export interface SidebarSize {
  width: number;
  collapsed: boolean;
}

export interface ResizeDrag {
  startX: number;
  start: SidebarSize;
  moved: boolean;
}

export const beginResize = (x: number, start: SidebarSize): ResizeDrag => ({
  startX: x,
  start,
  moved: false,
});

/**
 * The size while the handle is dragged to `x`. Nothing changes until the pointer has
 * moved more than the threshold; below the minimum the sidebar collapses; the width is
 * capped at the maximum. A collapsed sidebar grows from its icon width.
 */
export function dragResize(drag: ResizeDrag, x: number): { drag: ResizeDrag; size: SidebarSize } {
  const delta = x - drag.startX;
  const moved = drag.moved || Math.abs(delta) > SIDEBAR.threshold;
  if (!moved) return { drag, size: drag.start };
  const from = drag.start.collapsed ? SIDEBAR.collapsed : drag.start.width;
  const raw = from + delta;
  const size: SidebarSize =
    raw < SIDEBAR.min
      ? { width: drag.start.width, collapsed: true }
      : { width: Math.min(raw, SIDEBAR.max), collapsed: false };
  return { drag: { ...drag, moved: true }, size };
}

/**
 * What a release does: after a drag the size stays and its width is stored unless the
 * sidebar ended collapsed; a click without movement toggles collapsed and expanded.
 */
export function endResize(drag: ResizeDrag, last: SidebarSize): { size: SidebarSize; store: number | null } {
  if (!drag.moved) return { size: { ...drag.start, collapsed: !drag.start.collapsed }, store: null };
  return { size: last, store: last.collapsed ? null : last.width };
}
