import { WifiOff } from "lucide-react";
import { useEffect, useRef, useState } from "react";
import { useTranslation } from "react-i18next";
import { toast } from "@/ui/toast";
import { Button } from "@/ui/Button";
import { serverReachable, useOnline } from "./online";

/** A blocking overlay while offline, and the toast when the connection comes back. */
export function OfflineOverlay({ reload = () => location.reload() }: { reload?: () => void }) {
  const { t } = useTranslation();
  const online = useOnline();
  const wasOffline = useRef(!online);

  useEffect(() => {
    if (!online) {
      wasOffline.current = true;
      return;
    }
    if (!wasOffline.current) return;
    wasOffline.current = false;
    toast.success(t("back_online_title"), { description: t("back_online_description") });
  }, [online, t]);

  return online ? null : <OfflinePanel reload={reload} />;
}

function OfflinePanel({ reload }: { reload: () => void }) {
  const { t } = useTranslation();
  const [stillOffline, setStillOffline] = useState(false);
  const [checking, setChecking] = useState(false);
  const tryAgain = async () => {
    setChecking(true);
    const reachable = navigator.onLine && (await serverReachable());
    setChecking(false);
    if (reachable) reload();
    else setStillOffline(true);
  };

  return (
    <div
      role="alertdialog"
      aria-modal="true"
      aria-labelledby="offline-title"
      aria-describedby="offline-description"
      className="fixed inset-0 z-[90] flex items-center justify-center bg-white/95 p-6 dark:bg-zinc-950/95"
      data-testid="offline-overlay"
    >
      <div className="flex max-w-sm flex-col items-center gap-3 text-center">
        <WifiOff aria-hidden className="h-10 w-10 text-zinc-500 dark:text-zinc-400" />
        <h2 id="offline-title" className="text-lg font-semibold">
          {t("connection_lost")}
        </h2>
        <p id="offline-description" className="text-sm text-zinc-600 dark:text-zinc-400">
          {t("connection_lost_description")}
        </p>
        {stillOffline ? (
          <p role="status" className="text-sm text-amber-700 dark:text-amber-400">
            {t("offline_still_text")}
          </p>
        ) : null}
        <Button autoFocus busy={checking} onClick={() => void tryAgain()}>
          {t("try_again")}
        </Button>
      </div>
    </div>
  );
}
