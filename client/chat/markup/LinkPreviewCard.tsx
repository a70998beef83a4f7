/**
 * A card describing a web page named in a message or a draft: icon, site name, title and
 * description, with the page's image stacked above (wide images) or as a thumbnail. Every
 * address it shows or loads passes the link allow-list; images are loaded without a referrer.
 * While loading it says so; a page without a preview draws nothing.
 */
import { Globe, X } from "lucide-react";
import { useEffect, useState } from "react";
import { useTranslation } from "react-i18next";
import { cn } from "@/ui/cn";
import type { LinkPreview } from "../model/records";
import { safeHref } from "./links";
import { loadPreview } from "./previewCache";
import { siteLabel, stacksImage } from "./previewUrls";

type State = { url: string; preview: LinkPreview | null | undefined };

function usePreview(url: string): LinkPreview | null | undefined {
  const [state, setState] = useState<State>({ url, preview: undefined });
  useEffect(() => {
    let live = true;
    void loadPreview(url).then((preview) => {
      if (live) setState({ url, preview });
    });
    return () => {
      live = false;
    };
  }, [url]);
  return state.url === url ? state.preview : undefined;
}

function HiddenOnError({ className, src, alt = "" }: { className: string; src: string; alt?: string }) {
  const [broken, setBroken] = useState(false);
  if (broken) return null;
  return (
    <img
      src={src}
      alt={alt}
      loading="lazy"
      referrerPolicy="no-referrer"
      onError={() => setBroken(true)}
      className={className}
    />
  );
}

export interface LinkPreviewCardProps {
  url: string;
  /** Offered in the composer: the card gets a button that removes it. */
  onRemove?: () => void;
  compact?: boolean;
}

export function LinkPreviewCard({ url, onRemove, compact = false }: LinkPreviewCardProps) {
  const { t } = useTranslation();
  const preview = usePreview(url);
  const [wide, setWide] = useState<boolean | null>(null);
  const [imageBroken, setImageBroken] = useState(false);
  const href = safeHref(url);
  if (href === null || preview === null) return null;

  const remove = onRemove ? (
    <button
      type="button"
      onClick={onRemove}
      aria-label={t("chat_page.preview.remove")}
      title={t("chat_page.preview.remove")}
      className="absolute top-1 right-1 rounded-full bg-white/90 p-0.5 text-zinc-600 shadow-sm hover:text-zinc-900 dark:bg-zinc-800/90 dark:text-zinc-300 dark:hover:text-white"
    >
      <X size={14} aria-hidden="true" />
    </button>
  ) : null;

  if (preview === undefined)
    return (
      <div
        role="status"
        className="relative mt-1 max-w-md rounded-md border border-zinc-200 px-3 py-2 text-xs text-zinc-500 dark:border-zinc-700 dark:text-zinc-400"
      >
        {t("chat_page.preview.loading")}
        {remove}
      </div>
    );

  const image = preview.image ? safeHref(preview.image) : null;
  const favicon = preview.favicon ? safeHref(preview.favicon) : null;
  const title = preview.title?.trim() || url;
  const site = preview.siteName?.trim() || siteLabel(url);
  const showImage = image !== null && !imageBroken;
  const stacked = showImage && wide === true;
  const picture = showImage ? (
    <img
      src={image}
      alt=""
      loading="lazy"
      referrerPolicy="no-referrer"
      onLoad={(event) => setWide(stacksImage(event.currentTarget.naturalWidth, event.currentTarget.naturalHeight))}
      onError={() => setImageBroken(true)}
      className={cn(
        "shrink-0 bg-zinc-100 object-cover dark:bg-zinc-800",
        stacked ? "aspect-[1.91/1] w-full" : "size-24 rounded-l-md",
      )}
    />
  ) : null;

  return (
    <div
      className={cn(
        "relative mt-1 flex overflow-hidden rounded-md border border-zinc-200 bg-white dark:border-zinc-700 dark:bg-zinc-900",
        stacked ? "flex-col" : "flex-row",
        compact ? "max-w-xs" : "max-w-md",
      )}
      data-testid="link-preview"
    >
      {picture}
      <a
        href={href}
        target="_blank"
        rel="noopener noreferrer"
        className="flex min-w-0 flex-1 flex-col gap-0.5 px-3 py-2 text-left hover:bg-zinc-50 dark:hover:bg-zinc-800/60"
      >
        <span className="flex items-center gap-1 text-xs text-zinc-500 dark:text-zinc-400">
          {favicon ? (
            <HiddenOnError src={favicon} className="size-3.5 rounded-sm" />
          ) : (
            <Globe size={14} aria-hidden="true" />
          )}
          <span className="truncate">{site}</span>
        </span>
        <span className="line-clamp-2 text-sm font-medium text-sky-700 dark:text-sky-400">{title}</span>
        {preview.description ? (
          <span
            className={cn("text-xs text-zinc-600 dark:text-zinc-300", stacked ? "line-clamp-2" : "line-clamp-1")}
          >
            {preview.description}
          </span>
        ) : null}
      </a>
      {remove}
    </div>
  );
}
