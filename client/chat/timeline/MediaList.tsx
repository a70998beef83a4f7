/**
 * The files of a message or a task comment: images, video and audio shown inline, other files
 * as a card with their kind, size and a download link.
 */
import { useTranslation } from "react-i18next";
import { settings } from "@/core/settings/settings";
import { formatSize } from "../composer/attachments";
import { AudioPlayer } from "../audio/AudioPlayer";
import { safeHref } from "../markup/links";
import type { Media } from "../model/records";

/** A media item's address as the page may load it: the server's path under the API's origin, or a local object URL. */
export function mediaAddress(media: Media): string | null {
  const raw = [
    media.url,
    typeof media.file === "string" ? media.file : null,
    media.path,
    media.full_url,
  ].find((value): value is string => typeof value === "string" && value !== "");
  if (!raw) return null;
  if (raw.startsWith("blob:")) return raw;
  try {
    return safeHref(new URL(raw, settings.apiUrl).href);
  } catch {
    return null;
  }
}

const mediaClass = (media: Media) => {
  const kind = (media.type ?? "").split("/")[0];
  return kind === "image" || kind === "video" || kind === "audio" ? kind : "file";
};

export function MediaList({
  medias,
  pending,
  onOpen,
}: {
  medias: readonly Media[];
  pending: boolean;
  /** Opens an image in the viewer; without it images are shown but not opened. */
  onOpen?: ((address: string) => void) | undefined;
}) {
  const { t } = useTranslation();
  return (
    <div className="mt-1 flex flex-wrap gap-2">
      {medias.map((media, i) => {
        const address = mediaAddress(media);
        const kind = mediaClass(media);
        const name = media.name ?? t("chat_page.file_fallback");
        const progress =
          pending && !media._done ? (
            <span className="text-xs text-zinc-500" role="status">
              {media._queued ? t("chat_page.queued") : `${media._progress ?? 0}%`}
            </span>
          ) : null;
        if (kind === "image" && address)
          return (
            <figure key={i} className="relative">
              {onOpen ? (
                <button
                  type="button"
                  onClick={() => onOpen(address)}
                  disabled={pending}
                  aria-label={t("chat_page.viewer.open", { name })}
                  className="block rounded-md focus-visible:outline-2 focus-visible:outline-brand-500 enabled:cursor-zoom-in"
                >
                  <img
                    src={address}
                    alt={name}
                    loading="lazy"
                    className="max-h-60 max-w-72 rounded-md border border-zinc-200 object-cover dark:border-zinc-700"
                  />
                </button>
              ) : (
                <img
                  src={address}
                  alt={name}
                  loading="lazy"
                  className="max-h-60 max-w-72 rounded-md border border-zinc-200 object-cover dark:border-zinc-700"
                />
              )}
              {progress}
            </figure>
          );
        if ((kind === "video" || kind === "audio") && address)
          return kind === "video" ? (
            <video
              key={i}
              src={address}
              controls
              preload="metadata"
              className="max-h-60 max-w-72 rounded-md"
            />
          ) : (
            <AudioPlayer key={i} src={address} />
          );
        return (
          <div
            key={i}
            className="flex items-center gap-2 rounded-md border border-zinc-200 bg-zinc-50 px-3 py-2 text-sm dark:border-zinc-700 dark:bg-zinc-900"
          >
            <span className="rounded bg-slate-600 px-1 text-[10px] font-bold text-slate-100 uppercase">
              {extension(name)}
            </span>
            <span className="max-w-48 truncate">{name}</span>
            {typeof media.size === "number" ? (
              <span className="text-zinc-500">{formatSize(media.size)}</span>
            ) : null}
            {address && !pending ? (
              <a href={address} download={name} className="text-sky-700 underline dark:text-sky-400">
                {t("chat_page.download")}
              </a>
            ) : null}
            {progress}
          </div>
        );
      })}
    </div>
  );
}

export function extension(name: string): string {
  const lower = name.toLowerCase();
  if (lower.endsWith(".tar.gz")) return "TAR.GZ";
  const dot = lower.lastIndexOf(".");
  if (dot <= 0 || dot === lower.length - 1) return "FILE";
  return lower.slice(dot + 1, dot + 5).toUpperCase();
}
