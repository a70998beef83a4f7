import { BellOff } from "lucide-react";
import { useEffect, useState } from "react";
import { useTranslation } from "react-i18next";
import { host } from "@/core/app/host";
import { onWindowEvent } from "@/core/shared/events";
import { Tooltip } from "@/ui/Overlays";
import { asPermission, notificationHints, type PermissionStatus } from "./notificationHints";

/** The shell's answer (its notification service when the command cannot tell), else the page's own. */
async function readPermission(): Promise<PermissionStatus> {
  const bridge = host();
  if (bridge) {
    try {
      const status = asPermission(await bridge.invoke("notification_permission_status"));
      if (status !== "unsupported") return status;
      return (await bridge.invoke("plugin:notification|is_permission_granted")) === true
        ? "granted"
        : "default";
    } catch {
      return "unsupported";
    }
  }
  return typeof Notification === "undefined" ? "unsupported" : asPermission(Notification.permission);
}

/** A bell-off icon in the top bar when notifications would not reach the user, listing why. */
export function NotificationIndicator() {
  const { t } = useTranslation();
  const [permission, setPermission] = useState<PermissionStatus>("unsupported");

  useEffect(() => {
    let live = true;
    const refresh = () => void readPermission().then((status) => live && setPermission(status));
    const onVisible = () => document.visibilityState === "visible" && refresh();
    refresh();
    const stop = onWindowEvent("kvor:notification-permission-changed", refresh);
    window.addEventListener("focus", refresh);
    document.addEventListener("visibilitychange", onVisible);
    return () => {
      live = false;
      stop();
      window.removeEventListener("focus", refresh);
      document.removeEventListener("visibilitychange", onVisible);
    };
  }, []);

  const hints = notificationHints(permission);
  if (hints.length === 0) return null;
  return (
    <Tooltip
      content={
        <ul className="flex max-w-64 flex-col gap-1">
          {hints.map((hint) => (
            <li key={hint}>{t(hint)}</li>
          ))}
        </ul>
      }
    >
      <button
        type="button"
        aria-label={`${t("notifications.blocked_label")}: ${hints.map((hint) => t(hint)).join(" ")}`}
        className="flex h-8 w-8 items-center justify-center rounded-md text-amber-600 hover:bg-zinc-100 dark:text-amber-400 dark:hover:bg-zinc-800"
      >
        <BellOff aria-hidden="true" size={16} />
      </button>
    </Tooltip>
  );
}
