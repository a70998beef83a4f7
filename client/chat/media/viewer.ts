/**
 * The media viewer's rules: which items of the loaded messages it shows (every image and video,
 * own and forwarded, in timeline order), where it starts, stepping, and the zoom of an image.
 */
import type { Media, Message } from "../model/records";

export interface ViewerItem {
  address: string;
  type: string;
  name: string;
}

export const isViewable = (type: string | null | undefined) => /^(image|video)\//.test(type ?? "");

/** The images and videos of the messages, oldest first; deleted messages and items without an address are left out. */
export function viewerItems(
  messages: readonly Message[],
  addressOf: (media: Media) => string | null,
  fallbackName: string,
): ViewerItem[] {
  const items: ViewerItem[] = [];
  const seen = new Set<string>();
  for (const message of messages) {
    if (message.deleted_at) continue;
    for (const media of [...(message.content?.medias ?? []), ...(message.forwarded_from?.medias ?? [])]) {
      if (!isViewable(media.type)) continue;
      const address = addressOf(media);
      if (!address || seen.has(address)) continue;
      seen.add(address);
      items.push({ address, type: media.type ?? "", name: media.name ?? fallbackName });
    }
  }
  return items;
}

/** The index of the item with that address; the first item when it is not there. */
export const startIndex = (items: readonly ViewerItem[], address: string) =>
  Math.max(
    0,
    items.findIndex((item) => item.address === address),
  );

/** The item after a step, staying at the ends. */
export const step = (index: number, delta: number, count: number) =>
  count === 0 ? 0 : Math.min(count - 1, Math.max(0, index + delta));

export const ZOOM_MIN = 100;
export const ZOOM_MAX = 500;

/** Zoom in percent after a change: buttons step by 50, the wheel by 25, always within 100–500. */
export const zoomBy = (zoom: number, delta: number) => Math.min(ZOOM_MAX, Math.max(ZOOM_MIN, zoom + delta));
