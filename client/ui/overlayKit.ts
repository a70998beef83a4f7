import { useId, useLayoutEffect, useRef, useSyncExternalStore } from "react";
import { afterFirstScreen } from "@/core/app/idle";

/**
 * The overlay parts (Radix dialogs, menus, popovers, tooltips, tabs and switches, with the
 * positioning and focus code they share) are fetched once the first screen is painted, or
 * at once when a user reaches for an overlay before then. Until they arrive, a trigger is
 * drawn as the same button without its overlay; a trigger that was focused keeps the focus
 * when the real one replaces it, and one that was pressed opens its overlay on arrival.
 */
export type OverlayKit = typeof import("./overlayParts");

const TRIGGER = "data-overlay-trigger";
let kit: OverlayKit | null = null;
let loading: Promise<OverlayKit> | null = null;
let scheduled = false;
const listeners = new Set<() => void>();
/** The trigger that had the focus, and the one that was pressed, when the parts arrived. */
let refocus: string | null = null;
let reopen: string | null = null;

export function loadOverlayKit(): Promise<OverlayKit> {
  loading ??= import("./overlayParts").then(
    (parts) => {
      const active = document.activeElement;
      refocus = active instanceof HTMLElement ? active.getAttribute(TRIGGER) : null;
      kit = parts;
      for (const listener of [...listeners]) listener();
      return parts;
    },
    (error: unknown) => {
      // offline: the next reach for an overlay tries again
      loading = null;
      throw error;
    },
  );
  return loading;
}

const load = () => void loadOverlayKit().catch(() => undefined);

function subscribe(listener: () => void): () => void {
  listeners.add(listener);
  if (!scheduled) {
    scheduled = true;
    afterFirstScreen(load);
  }
  return () => listeners.delete(listener);
}

/** The overlay parts once loaded, else null; the component re-renders when they arrive. */
export function useOverlayKit(): OverlayKit | null {
  return useSyncExternalStore(subscribe, () => kit);
}

/** What a trigger's button says about its overlay while that is closed. */
type Popup = "menu" | "dialog" | false;

/**
 * Ties a trigger to the overlay parts: `placeholder` are the props of the button drawn
 * before they arrive (pressing it fetches them and opens the overlay when they come;
 * hovering or focusing it fetches them), `props` those of the real trigger. `open` is
 * called once the parts arrive if the button was pressed meanwhile, or, for an overlay
 * that opens on `hover` (a tooltip), if the pointer is still on it.
 */
export function useOverlayTrigger(open?: () => void, { hover = false } = {}) {
  const id = useId();
  const loaded = useOverlayKit() !== null;
  const openRef = useRef(open);
  useLayoutEffect(() => {
    openRef.current = open;
  });
  useLayoutEffect(() => {
    if (!loaded) return;
    if (refocus === id) {
      refocus = null;
      for (const element of document.querySelectorAll<HTMLElement>(`[${TRIGGER}]`))
        if (element.getAttribute(TRIGGER) === id) element.focus({ preventScroll: true });
    }
    if (reopen === id) {
      reopen = null;
      openRef.current?.();
    }
  }, [loaded, id]);
  const press = () => {
    if (open) reopen = id;
    load();
  };
  return {
    props: { [TRIGGER]: id },
    placeholder: (popup: Popup) => ({
      [TRIGGER]: id,
      ...(popup ? { "aria-haspopup": popup, "aria-expanded": false } : {}),
      "data-state": "closed",
      onPointerEnter: () => {
        if (hover && open) reopen = id;
        load();
      },
      onPointerLeave: () => {
        if (hover && reopen === id) reopen = null;
      },
      onFocus: load,
      onPointerDown: (event: { button: number }) => {
        if (event.button === 0) press();
      },
      onClick: press,
    }),
  };
}
