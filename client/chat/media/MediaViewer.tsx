/**
 * The full-window media viewer: one image or video at a time over a dark backdrop, with
 * previous and next (buttons and the arrow keys), download, close (button and Escape), the
 * position among the items, and zoom with panning for images.
 */
import { ChevronLeft, ChevronRight, Download, Minus, Plus, X } from "lucide-react";
import { Dialog as DialogPrimitive } from "radix-ui";
import { useRef, useState, type PointerEvent, type WheelEvent } from "react";
import { useTranslation } from "react-i18next";
import { step, zoomBy, ZOOM_MAX, ZOOM_MIN, type ViewerItem } from "./viewer";

const barButton =
  "inline-flex items-center justify-center rounded-md p-2 text-white hover:bg-white/15 focus-visible:outline-2 focus-visible:outline-white disabled:opacity-40 disabled:hover:bg-transparent";

export function MediaViewer({
  items,
  start,
  onClose,
}: {
  items: readonly ViewerItem[];
  /** The index to open at; null keeps the viewer closed. */
  start: number | null;
  onClose: () => void;
}) {
  return (
    <DialogPrimitive.Root
      open={start !== null && items.length > 0}
      onOpenChange={(open) => !open && onClose()}
    >
      <DialogPrimitive.Portal>
        {/* The dialog puts the backdrop and the body in portals of their own, whose order in
            the document changes as the body remounts: the body is stacked above by z-index. */}
        <DialogPrimitive.Overlay className="fixed inset-0 z-50 bg-black/90" />
        {start !== null ? <ViewerBody key={start} items={items} start={start} /> : null}
      </DialogPrimitive.Portal>
    </DialogPrimitive.Root>
  );
}

function ViewerBody({ items, start }: { items: readonly ViewerItem[]; start: number }) {
  const { t } = useTranslation();
  const [index, setIndex] = useState(() => step(start, 0, items.length));
  const [zoom, setZoom] = useState(ZOOM_MIN);
  const [pan, setPan] = useState({ x: 0, y: 0 });
  const dragFrom = useRef<{ x: number; y: number; panX: number; panY: number } | null>(null);
  const item = items[index];
  if (!item) return null;
  const isImage = item.type.startsWith("image/");

  const go = (delta: number) => {
    setIndex((current) => step(current, delta, items.length));
    setZoom(ZOOM_MIN);
    setPan({ x: 0, y: 0 });
  };
  const zoomTo = (next: number) => {
    setZoom(next);
    // Back at 100 % the image is centred again.
    if (next === ZOOM_MIN) setPan({ x: 0, y: 0 });
  };
  const onWheel = (event: WheelEvent) => {
    if (!isImage) return;
    zoomTo(zoomBy(zoom, event.deltaY < 0 ? 25 : -25));
  };
  const onPointerDown = (event: PointerEvent) => {
    if (!isImage || zoom === ZOOM_MIN) return;
    event.currentTarget.setPointerCapture(event.pointerId);
    dragFrom.current = { x: event.clientX, y: event.clientY, panX: pan.x, panY: pan.y };
  };
  const onPointerMove = (event: PointerEvent) => {
    const from = dragFrom.current;
    if (!from) return;
    setPan({ x: from.panX + event.clientX - from.x, y: from.panY + event.clientY - from.y });
  };
  const onPointerUp = () => {
    dragFrom.current = null;
  };

  return (
    <DialogPrimitive.Content
      className="fixed inset-0 z-[51] flex flex-col text-white focus:outline-none"
      data-testid="media-viewer"
      onKeyDown={(event) => {
        if (event.key === "ArrowLeft") {
          event.preventDefault();
          go(-1);
        } else if (event.key === "ArrowRight") {
          event.preventDefault();
          go(1);
        }
      }}
    >
      <div className="flex items-center gap-2 px-4 py-2">
        <DialogPrimitive.Title className="min-w-0 flex-1 truncate text-sm font-medium">
          {item.name}
        </DialogPrimitive.Title>
        <DialogPrimitive.Description className="sr-only">
          {t("chat_page.viewer.description")}
        </DialogPrimitive.Description>
        {items.length > 1 ? (
          <span className="text-sm tabular-nums" aria-live="polite">
            {index + 1} / {items.length}
          </span>
        ) : null}
        {isImage ? (
          <span className="flex items-center gap-1" role="group" aria-label={t("chat_page.viewer.zoom")}>
            <button
              type="button"
              className={barButton}
              onClick={() => zoomTo(zoomBy(zoom, -50))}
              disabled={zoom <= ZOOM_MIN}
              aria-label={t("chat_page.viewer.zoom_out")}
            >
              <Minus size={16} aria-hidden="true" />
            </button>
            <button
              type="button"
              className={`${barButton} min-w-14 text-xs tabular-nums`}
              onClick={() => zoomTo(ZOOM_MIN)}
              aria-label={t("chat_page.viewer.zoom_reset", { zoom })}
            >
              {zoom}%
            </button>
            <button
              type="button"
              className={barButton}
              onClick={() => zoomTo(zoomBy(zoom, 50))}
              disabled={zoom >= ZOOM_MAX}
              aria-label={t("chat_page.viewer.zoom_in")}
            >
              <Plus size={16} aria-hidden="true" />
            </button>
          </span>
        ) : null}
        <a
          href={item.address}
          download={item.name}
          className={barButton}
          aria-label={t("chat_page.download")}
        >
          <Download size={18} aria-hidden="true" />
        </a>
        <DialogPrimitive.Close className={barButton} aria-label={t("close_text")}>
          <X size={18} aria-hidden="true" />
        </DialogPrimitive.Close>
      </div>
      <div
        className="relative flex min-h-0 flex-1 items-center justify-center overflow-hidden"
        onWheel={onWheel}
      >
        {isImage ? (
          <img
            src={item.address}
            alt={item.name}
            draggable={false}
            referrerPolicy="no-referrer"
            onPointerDown={onPointerDown}
            onPointerMove={onPointerMove}
            onPointerUp={onPointerUp}
            onPointerCancel={onPointerUp}
            style={{ transform: `translate(${pan.x}px, ${pan.y}px) scale(${zoom / 100})` }}
            className={`max-h-full max-w-full object-contain select-none ${zoom > ZOOM_MIN ? "cursor-grab" : ""}`}
          />
        ) : (
          <video key={item.address} src={item.address} controls autoPlay className="max-h-full max-w-full" />
        )}
        <button
          type="button"
          className={`${barButton} absolute top-1/2 left-3 -translate-y-1/2 bg-black/40`}
          onClick={() => go(-1)}
          disabled={index === 0}
          aria-label={t("chat_page.viewer.previous")}
        >
          <ChevronLeft size={24} aria-hidden="true" />
        </button>
        <button
          type="button"
          className={`${barButton} absolute top-1/2 right-3 -translate-y-1/2 bg-black/40`}
          onClick={() => go(1)}
          disabled={index >= items.length - 1}
          aria-label={t("chat_page.viewer.next")}
        >
          <ChevronRight size={24} aria-hidden="true" />
        </button>
      </div>
    </DialogPrimitive.Content>
  );
}
