import { useEffect, useLayoutEffect, useRef, useSyncExternalStore } from "react";
import { useTranslation } from "react-i18next";
import { host } from "@/core/app/host";
import { Button } from "@/ui/Button";
import { updateMachine } from "./instance";
import { UPDATE_CHECK_INTERVAL_MS } from "./machine";

/**
 * Inside the desktop shell: checks for updates when the frame mounts and every hour, and
 * shows the banner above the page while an update is ready or being installed. Its height
 * is published as `--update-banner-h` (0 when hidden).
 */
export function UpdateBanner() {
  const inShell = host() !== null;
  return inShell ? <ShellUpdateBanner /> : null;
}

function ShellUpdateBanner() {
  const { t } = useTranslation();
  const updates = updateMachine();
  const snap = useSyncExternalStore(updates.subscribe, updates.snapshot);
  const bar = useRef<HTMLDivElement>(null);

  useEffect(() => {
    void updates.check();
    const timer = setInterval(() => void updates.check(), UPDATE_CHECK_INTERVAL_MS);
    return () => clearInterval(timer);
  }, [updates]);

  const visible = snap.state === "ready" || snap.state === "installing";
  useLayoutEffect(() => {
    const root = document.documentElement;
    const publish = () => root.style.setProperty("--update-banner-h", `${bar.current?.offsetHeight ?? 0}px`);
    publish();
    if (!bar.current || typeof ResizeObserver === "undefined") return;
    const observer = new ResizeObserver(publish);
    observer.observe(bar.current);
    return () => {
      observer.disconnect();
      root.style.setProperty("--update-banner-h", "0px");
    };
  }, [visible]);

  if (!visible) return null;
  const text =
    snap.state === "ready"
      ? t("update_ready_text", { version: snap.version ?? "" })
      : t(snap.critical ? "update_installing_critical_text" : "update_installing_text");
  return (
    <div
      ref={bar}
      role="status"
      aria-live="polite"
      data-testid="update-banner"
      className="fixed inset-x-0 top-0 z-[80] flex items-center justify-center gap-3 bg-brand-600 px-4 py-2 text-sm text-white"
    >
      <span>{text}</span>
      {snap.state === "ready" ? (
        <Button size="sm" variant="secondary" onClick={() => void updates.apply()}>
          {t("update_apply_button")}
        </Button>
      ) : null}
    </div>
  );
}
