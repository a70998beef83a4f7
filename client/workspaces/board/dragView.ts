/**
 * What a card drag shows on the columns while it is carried: the column under it and where
 * the drop line sits. Kept outside React state so a change re-renders only the columns whose
 * part of it changed, never the board and its other columns.
 */
export interface DragView {
  /** Moves the highlight and the line; null clears each. */
  set: (hovered: string | null, line: { column: string; index: number } | null) => void;
  subscribe: (listener: () => void) => () => void;
  hovered: (column: string) => boolean;
  /** The line's index in `column` (cards counted without the dragged one), or -1. */
  lineIndex: (column: string) => number;
}

export function createDragView(): DragView {
  let hovered: string | null = null;
  let line: { column: string; index: number } | null = null;
  const listeners = new Set<() => void>();
  return {
    set: (nextHovered, nextLine) => {
      const same =
        nextHovered === hovered && nextLine?.column === line?.column && nextLine?.index === line?.index;
      if (same) return;
      hovered = nextHovered;
      line = nextLine;
      for (const listener of listeners) listener();
    },
    subscribe: (listener) => {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },
    hovered: (column) => hovered === column,
    lineIndex: (column) => (line?.column === column ? line.index : -1),
  };
}
