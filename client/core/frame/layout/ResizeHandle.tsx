import { ChevronLeft, ChevronRight } from "lucide-react";
import { useRef, type KeyboardEvent, type PointerEvent } from "react";
import { useTranslation } from "react-i18next";
import {
  SIDEBAR,
  beginResize,
  dragResize,
  endResize,
  type ResizeDrag,
  type SidebarSize,
} from "./sidebarResize";
import { useSidebarState } from "./SidebarState";

/**
 * The sidebar's edge: dragging resizes (or collapses) it, a click toggles it, arrow keys
 * resize it and Enter toggles it. The round button beside it toggles too.
 */
export function ResizeHandle() {
  const { t } = useTranslation();
  const { width, collapsed, setSize, storeWidth, toggle } = useSidebarState();
  const drag = useRef<{ state: ResizeDrag; last: SidebarSize } | null>(null);

  const onPointerDown = (event: PointerEvent<HTMLDivElement>) => {
    if (event.button !== 0) return;
    event.preventDefault();
    event.currentTarget.setPointerCapture(event.pointerId);
    const start = { width, collapsed };
    drag.current = { state: beginResize(event.clientX, start), last: start };
  };
  const onPointerMove = (event: PointerEvent<HTMLDivElement>) => {
    if (!drag.current) return;
    const { drag: state, size } = dragResize(drag.current.state, event.clientX);
    drag.current = { state, last: size };
    if (state.moved) setSize(size);
  };
  const onPointerUp = () => {
    if (!drag.current) return;
    const { size, store } = endResize(drag.current.state, drag.current.last);
    drag.current = null;
    setSize(size);
    if (store !== null) storeWidth(store);
  };
  const onKeyDown = (event: KeyboardEvent<HTMLDivElement>) => {
    if (event.key === "Enter" || event.key === " ") {
      event.preventDefault();
      toggle();
      return;
    }
    const step = event.key === "ArrowRight" ? 16 : event.key === "ArrowLeft" ? -16 : 0;
    if (step === 0 || collapsed) return;
    event.preventDefault();
    const next = Math.min(SIDEBAR.max, Math.max(SIDEBAR.min, width + step));
    setSize({ width: next, collapsed: false });
    storeWidth(next);
  };

  return (
    <>
      <div
        role="separator"
        aria-orientation="vertical"
        aria-label={t("sidebar_resize_label")}
        aria-valuemin={SIDEBAR.min}
        aria-valuemax={SIDEBAR.max}
        aria-valuenow={collapsed ? SIDEBAR.collapsed : width}
        tabIndex={0}
        data-testid="sidebar-handle"
        onPointerDown={onPointerDown}
        onPointerMove={onPointerMove}
        onPointerUp={onPointerUp}
        onPointerCancel={onPointerUp}
        onKeyDown={onKeyDown}
        className="absolute top-0 -right-1 z-10 h-full w-2 cursor-col-resize touch-none outline-none hover:bg-brand-500/30 focus-visible:bg-brand-500/40"
      />
      <button
        type="button"
        onClick={toggle}
        aria-label={collapsed ? t("expand_sidebar") : t("collapse_sidebar")}
        aria-expanded={!collapsed}
        aria-controls="app-sidebar"
        className="absolute top-3 -right-3 z-20 flex h-6 w-6 items-center justify-center rounded-full border border-zinc-200 bg-white text-zinc-600 shadow-sm hover:bg-zinc-100 focus-visible:outline-2 focus-visible:outline-brand-500 dark:border-zinc-700 dark:bg-zinc-900 dark:text-zinc-300 dark:hover:bg-zinc-800"
      >
        {collapsed ? (
          <ChevronRight aria-hidden="true" size={14} />
        ) : (
          <ChevronLeft aria-hidden="true" size={14} />
        )}
      </button>
    </>
  );
}
