/** Attachment rules: which ones are images, which URL serves a size, the card cover. */
import { isRec, type Rec } from "@/core/query/cards";

const IMAGE_EXTENSIONS = new Set(["png", "jpg", "jpeg", "gif", "webp", "svg", "bmp", "avif", "heic", "heif"]);

export function isImageAttachment(annex: Rec): boolean {
  if (typeof annex.is_image === "boolean") return annex.is_image;
  const extension = typeof annex.extension === "string" ? annex.extension.trim().toLowerCase() : "";
  return IMAGE_EXTENSIONS.has(extension.replace(/^\./, ""));
}

export type AnnexSize = "original" | "1500" | "750" | "250";

const ORDER: Record<AnnexSize, AnnexSize[]> = {
  original: ["original", "1500", "750", "250"],
  "1500": ["1500", "750", "250", "original"],
  "750": ["750", "1500", "250", "original"],
  "250": ["250", "750", "1500", "original"],
};

/** The URL of the wanted size, falling back in that size's order; a gif always starts at the original. */
export function annexUrl(annex: Rec, size: AnnexSize): string | null {
  const urls = isRec(annex.urls) ? annex.urls : {};
  const isGif = typeof annex.extension === "string" && annex.extension.trim().toLowerCase() === "gif";
  for (const candidate of isGif ? ORDER.original : ORDER[size]) {
    const url = urls[candidate];
    if (typeof url === "string" && url !== "") return url;
  }
  return null;
}

/** The cover of a list of attachments: the first image, at 250 else 750. */
export function coverOf(annexes: unknown): Rec | null {
  if (!Array.isArray(annexes)) return null;
  for (const annex of annexes) {
    if (!isRec(annex) || !isImageAttachment(annex)) continue;
    const urls = isRec(annex.urls) ? annex.urls : {};
    const url = [urls["250"], urls["750"]].find((value) => typeof value === "string" && value !== "");
    if (url) return { id: annex.id, uuid: annex.uuid, name: annex.name, extension: annex.extension, url };
  }
  return null;
}
