import { X } from "lucide-react";
import { useEffect, useState } from "react";
import { useTranslation } from "react-i18next";
import { host } from "@/core/app/host";
import { DISMISSED_KEY, DOWNLOAD_URL, bannerAllowed, desktopAppRunning } from "./desktopBanner";

/** In a plain desktop browser: offers the desktop app when it does not answer on this computer. */
export function DesktopAppBanner() {
  const { t } = useTranslation();
  const [shown, setShown] = useState(false);

  useEffect(() => {
    const allowed = bannerAllowed({
      inShell: host() !== null,
      userAgent: navigator.userAgent,
      dismissedAt: localStorage.getItem(DISMISSED_KEY),
      now: Date.now(),
    });
    if (!allowed) return;
    let active = true;
    void desktopAppRunning().then((running) => {
      if (active && !running) setShown(true);
    });
    return () => {
      active = false;
    };
  }, []);

  if (!shown) return null;
  const dismiss = () => {
    localStorage.setItem(DISMISSED_KEY, String(Date.now()));
    setShown(false);
  };
  return (
    <aside
      aria-label={t("desktop_banner_text")}
      data-testid="desktop-banner"
      className="fixed bottom-4 left-1/2 z-[70] flex -translate-x-1/2 items-center gap-3 rounded-lg border border-zinc-200 bg-white px-4 py-3 text-sm shadow-lg dark:border-zinc-800 dark:bg-zinc-900"
    >
      <span>{t("desktop_banner_text")}</span>
      <a
        href={DOWNLOAD_URL}
        target="_blank"
        rel="noreferrer"
        className="font-medium text-brand-600 underline-offset-2 hover:underline dark:text-brand-100"
      >
        {t("desktop_banner_download")}
      </a>
      <button
        type="button"
        onClick={dismiss}
        aria-label={t("desktop_banner_close")}
        className="rounded p-1 text-zinc-500 hover:bg-zinc-100 focus-visible:outline-2 focus-visible:outline-brand-500 dark:hover:bg-zinc-800"
      >
        <X aria-hidden className="h-4 w-4" />
      </button>
    </aside>
  );
}
