import { useTranslation } from "react-i18next";
import { useNavigate } from "react-router";
import { toast } from "sonner";
import { Button } from "../../ui/Button";
import { EnterpriseAvatar } from "../../ui/Feedback";
import { LanguageSwitcher } from "../../ui/LanguageSwitcher";
import { DndToggle } from "../../realtime/presence/DndToggle";
import { Menu } from "../../ui/Overlays";
import { useAuth } from "../auth/AuthProvider";
import { switchEnterprise } from "./enterpriseActions";
import { useEnterpriseContext } from "./EnterpriseProvider";
import { useEnterpriseList, useRole } from "./queries";
import { NameText } from "../../ui/NameText";

/**
 * The enterprise's home while the layout and dashboard are still to come: the current
 * enterprise, the user's role, the list of enterprises to switch to, and sign-out.
 */
export function EnterpriseHome() {
  const { t } = useTranslation();
  const navigate = useNavigate();
  const { user, logoutContext } = useAuth();
  const list = useEnterpriseList(user?.id);

  const context = useEnterpriseContext();
  const { enterprise } = context;
  const role = useRole(enterprise?.id);
  const switchTo = async (uuid: string) => {
    const target = list.data?.find((entry) => entry.enterprise.uuid === uuid)?.enterprise;
    if (!target) return;
    try {
      await switchEnterprise(target, { ...context, navigate: (path) => void navigate(path) });
    } catch {
      toast.error(t("switch_enterprise_failed"));
    }
  };

  return (
    <div className="flex min-h-full flex-col">
      <header className="flex items-center justify-between gap-4 border-b border-zinc-200 px-6 py-3 dark:border-zinc-800">
        <div className="flex min-w-0 items-center gap-3">
          <EnterpriseAvatar enterprise={enterprise} size={32} />
          <NameText as="h1" name={enterprise?.name ?? ""} className="text-lg font-semibold" />
        </div>
        <div className="flex shrink-0 items-center gap-3">
          <DndToggle />
          <LanguageSwitcher />
          <Menu
            label={t("user_menu")}
            trigger={
              <Button variant="secondary" size="sm">
                {user?.name ?? user?.email}
              </Button>
            }
            items={[
              { label: t("logut_account"), onSelect: () => setTimeout(logoutContext, 200), danger: true },
            ]}
          />
        </div>
      </header>
      <main className="flex flex-1 flex-col gap-6 p-6">
        <p className="text-sm text-zinc-600 dark:text-zinc-400">
          {role.roleName ? t("role_label", { role: role.roleName }) : null}
        </p>
        <section aria-labelledby="enterprise-list-title" className="flex max-w-lg flex-col gap-2">
          <h2 id="enterprise-list-title" className="font-semibold">
            {t("enterprise_list_title")}
          </h2>
          <ul className="flex flex-col gap-1">
            {(list.data ?? []).map(({ enterprise: item }) => (
              <li key={item.uuid}>
                <button
                  type="button"
                  aria-current={item.uuid === enterprise?.uuid ? "true" : undefined}
                  onClick={() => void switchTo(item.uuid)}
                  className="flex w-full min-w-0 items-center gap-3 rounded-md px-3 py-2 text-left hover:bg-zinc-100 aria-[current=true]:bg-brand-50 dark:hover:bg-zinc-800 dark:aria-[current=true]:bg-brand-900"
                >
                  <EnterpriseAvatar enterprise={item} size={28} />
                  <NameText name={item.name} />
                </button>
              </li>
            ))}
          </ul>
        </section>
      </main>
    </div>
  );
}
