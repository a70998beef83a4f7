import { ChevronsUpDown, Plus, Settings2 } from "lucide-react";
import { memo, useState } from "react";
import { useTranslation } from "react-i18next";
import { toast } from "@/ui/toast";
import { useAuth } from "@/core/auth/AuthProvider";
import { createDefaultEnterprise, switchEnterprise } from "@/core/context/enterpriseActions";
import { useEnterpriseContext } from "@/core/context/EnterpriseProvider";
import type { Enterprise } from "@/core/context/model";
import { useEnterpriseList } from "@/core/context/queries";
import { EnterpriseAvatar } from "@/ui/Feedback";
import { inputClass } from "@/ui/Field";
import { navigateTo } from "./locationStore";
import { NameText } from "@/ui/NameText";
import { useOverlayKit, useOverlayTrigger } from "@/ui/overlayKit";

const triggerClass =
  "flex w-full min-w-0 items-center gap-2 rounded-md p-1.5 hover:bg-zinc-100 focus-visible:outline-2 focus-visible:outline-brand-500 dark:hover:bg-zinc-800";
const row =
  "flex w-full min-w-0 items-center gap-2 rounded-md px-2 py-1.5 text-left text-sm hover:bg-zinc-100 focus-visible:outline-2 focus-visible:outline-brand-500 dark:hover:bg-zinc-800";

/** The current enterprise; opens the list of the user's enterprises to switch, add one or manage them. */
export const EnterpriseSwitcher = memo(function EnterpriseSwitcher({ compact }: { compact: boolean }) {
  const { t } = useTranslation();
  const { user } = useAuth();
  const context = useEnterpriseContext();
  const { enterprise } = context;
  const list = useEnterpriseList(user?.id);
  const [open, setOpen] = useState(false);
  const kit = useOverlayKit();
  const tie = useOverlayTrigger(() => setOpen(true));
  const [filter, setFilter] = useState("");
  const [busy, setBusy] = useState(false);

  const switchTo = async (target: Enterprise) => {
    setOpen(false);
    try {
      await switchEnterprise(target, { ...context, navigate: navigateTo });
    } catch {
      toast.error(t("switch_enterprise_failed"));
    }
  };

  const addNew = async () => {
    if (!user || busy) return;
    setBusy(true);
    try {
      const created = await createDefaultEnterprise(user.id);
      await list.refetch();
      await switchTo(created);
    } catch {
      toast.error(t("create_enterprise_failed"));
    } finally {
      setBusy(false);
    }
  };

  const needle = filter.trim().toLowerCase();
  const shown = (list.data ?? []).filter(({ enterprise: item }) => item.name.toLowerCase().includes(needle));

  const face = (
    <>
      {/* the name beside it (and in the button's name) says the same */}
      <span aria-hidden="true" className="shrink-0">
        <EnterpriseAvatar enterprise={enterprise} size={28} />
      </span>
      {/* named by what it shows, then what it does */}
      <span className="sr-only">
        {compact ? `${enterprise?.name ?? ""}, ` : ""}
        {t("switch_enterprise")}
      </span>
      {compact ? null : (
        <>
          <NameText name={enterprise?.name ?? ""} className="flex-1 text-left text-sm font-medium" />
          <ChevronsUpDown aria-hidden="true" size={14} className="text-zinc-500" />
        </>
      )}
    </>
  );
  if (!kit)
    return (
      <button type="button" className={triggerClass} {...tie.placeholder("dialog")}>
        {face}
      </button>
    );
  const { Popover } = kit;

  return (
    <Popover.Root open={open} onOpenChange={setOpen}>
      <Popover.Trigger className={triggerClass} {...tie.props}>
        {face}
      </Popover.Trigger>
      <Popover.Portal>
        <Popover.Content
          side="top"
          align="start"
          sideOffset={6}
          className="z-50 flex w-72 flex-col gap-1 rounded-lg border border-zinc-200 bg-white p-2 text-zinc-900 shadow-lg dark:border-zinc-700 dark:bg-zinc-900 dark:text-zinc-100"
        >
          <input
            type="search"
            value={filter}
            onChange={(event) => setFilter(event.target.value)}
            aria-label={t("search_enterprise")}
            placeholder={t("search_enterprise")}
            className={inputClass}
          />
          <ul aria-label={t("enterprise_list_title")} className="flex max-h-64 flex-col overflow-y-auto">
            {shown.map(({ enterprise: item }) => (
              <li key={item.uuid}>
                <button
                  type="button"
                  className={row}
                  aria-current={item.id === enterprise?.id ? "true" : undefined}
                  onClick={() => void switchTo(item)}
                >
                  <EnterpriseAvatar enterprise={item} size={24} />
                  <NameText name={item.name} />
                </button>
              </li>
            ))}
          </ul>
          <div className="h-px bg-zinc-200 dark:bg-zinc-700" />
          <button type="button" className={row} disabled={busy} onClick={() => void addNew()}>
            <Plus aria-hidden="true" size={16} />
            {t("add_new")}
          </button>
          <button
            type="button"
            className={row}
            onClick={() => {
              setOpen(false);
              navigateTo("/manage-enterprises");
            }}
          >
            <Settings2 aria-hidden="true" size={16} />
            {t("workspaces")}
          </button>
        </Popover.Content>
      </Popover.Portal>
    </Popover.Root>
  );
});
