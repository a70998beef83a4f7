import { useTranslation } from "react-i18next";
import { Switch } from "@/ui/Switch";
import { useDndSwitch } from "./usePresence";

/** The signed-in user's do-not-disturb switch; follows the server through `presence.updated`. */
export function DndToggle() {
  const { t } = useTranslation();
  const [on, toggle] = useDndSwitch();
  return (
    <Switch checked={on} onCheckedChange={toggle} className="hover:bg-zinc-100 dark:hover:bg-zinc-800">
      {t("do_not_disturb")}
    </Switch>
  );
}
