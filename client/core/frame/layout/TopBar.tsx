import { CircleHelp, Inbox, Search } from "lucide-react";
import { memo, Suspense, useEffect, useState, type MouseEvent } from "react";
import { useTranslation } from "react-i18next";
import { invokeHost } from "@/core/app/host";
import { lazyNamed } from "@/core/app/lazyScreen";
import { FrameLink } from "./FrameLink";
import { NotificationIndicator } from "./NotificationIndicator";
import { SectionButtons } from "./SectionButtons";

const iconButton =
  "flex h-8 w-8 items-center justify-center rounded-md text-zinc-600 hover:bg-zinc-100 focus-visible:outline-2 focus-visible:outline-brand-500 dark:text-zinc-300 dark:hover:bg-zinc-800";

const isMac = typeof navigator !== "undefined" && /Mac|iPhone|iPad/.test(navigator.userAgent);

/** Dragging the bar's empty area moves the window inside the desktop shell. */
function startWindowDrag(event: MouseEvent<HTMLElement>) {
  if (event.button !== 0 || event.target !== event.currentTarget) return;
  invokeHost("plugin:window|start_dragging", { label: "main" }).catch(() => undefined);
}

const loadPalette = () => import("@/workspaces/search/SearchPalette");
const SearchPalette = lazyNamed(loadPalette, "SearchPalette");

/** The search palette opened by its button and by ⌘K / Ctrl+K; its code loads on first use. */
function SearchButton() {
  const { t } = useTranslation();
  const [open, setOpen] = useState(false);
  // mounted from the first opening on, so that closing keeps its state machine
  const [used, setUsed] = useState(false);
  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      if ((event.metaKey || event.ctrlKey) && !event.altKey && event.key.toLowerCase() === "k") {
        event.preventDefault();
        setUsed(true);
        setOpen((value) => !value);
      }
    };
    window.addEventListener("keydown", onKey);
    // the palette's code loads while the page is idle, so that ⌘K opens it at once
    const idle = window.setTimeout(() => void loadPalette().catch(() => undefined), 3000);
    return () => {
      window.removeEventListener("keydown", onKey);
      window.clearTimeout(idle);
    };
  }, []);
  return (
    <>
      <button
        type="button"
        onClick={() => {
          setUsed(true);
          setOpen(true);
        }}
        onPointerEnter={() => void loadPalette().catch(() => undefined)}
        onFocus={() => void loadPalette().catch(() => undefined)}
        aria-haspopup="dialog"
        aria-keyshortcuts={isMac ? "Meta+K" : "Control+K"}
        className="flex h-8 items-center gap-2 rounded-md border border-zinc-200 px-2 text-sm text-zinc-600 hover:bg-zinc-100 dark:border-zinc-700 dark:text-zinc-300 dark:hover:bg-zinc-800"
      >
        <Search aria-hidden="true" size={14} />
        <span className="hidden md:inline">{t("search_text")}</span>
        <span className="sr-only md:hidden">{t("search_text")}</span>
        <kbd
          aria-hidden="true"
          className="hidden rounded bg-zinc-100 px-1 text-xs text-zinc-700 md:inline dark:bg-zinc-800 dark:text-zinc-200"
        >
          {isMac ? "⌘" : "Ctrl"} K
        </kbd>
      </button>
      {used ? (
        <Suspense fallback={null}>
          <SearchPalette open={open} onOpenChange={setOpen} />
        </Suspense>
      ) : null}
    </>
  );
}

/** The bar above the sidebar and the screen: home logo, sections, search, inbox, notification state, help. */
export const TopBar = memo(function TopBar({ uuid }: { uuid: string }) {
  const { t } = useTranslation();
  const root = `/c/${encodeURIComponent(uuid)}`;
  return (
    <header
      onMouseDown={startWindowDrag}
      className="flex h-12 shrink-0 items-center gap-3 border-b border-zinc-200 bg-white px-3 select-none dark:border-zinc-800 dark:bg-zinc-950"
    >
      <FrameLink
        to={root}
        aria-label={t("home_logo_label")}
        className="flex h-8 w-8 items-center justify-center rounded-md bg-brand-600 text-sm font-bold text-white"
      >
        K
      </FrameLink>
      <SectionButtons uuid={uuid} />
      <div className="flex-1" onMouseDown={startWindowDrag} />
      <SearchButton />
      <FrameLink to={`${root}/notification`} aria-label={t("inbox_text")} className={iconButton}>
        <Inbox aria-hidden="true" size={16} />
      </FrameLink>
      <NotificationIndicator />
      <FrameLink to={`${root}/help`} aria-label={t("support_text")} className={iconButton}>
        <CircleHelp aria-hidden="true" size={16} />
      </FrameLink>
    </header>
  );
});
