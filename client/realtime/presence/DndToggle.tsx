import { useTranslation } from "react-i18next";
import { useDndSwitch } from "./usePresence";

/** The signed-in user's do-not-disturb switch; follows the server through `presence.updated`. */
export function DndToggle() {
  const { t } = useTranslation();
  const [on, toggle] = useDndSwitch();
  return (
    <button
      type="button"
      role="switch"
      aria-checked={on}
      onClick={toggle}
      className="flex items-center gap-2 rounded-md px-2 py-1 text-sm hover:bg-zinc-100 dark:hover:bg-zinc-800"
    >
      <span
        aria-hidden="true"
        className={`inline-block h-4 w-7 rounded-full p-0.5 transition-colors ${on ? "bg-brand-600" : "bg-zinc-300 dark:bg-zinc-600"}`}
      >
        <span
          className={`block h-3 w-3 rounded-full bg-white transition-transform ${on ? "translate-x-3" : ""}`}
        />
      </span>
      {t("do_not_disturb")}
    </button>
  );
}
