import { CircleHelp, Inbox } from "lucide-react";
import { DropdownMenu } from "radix-ui";
import type { ReactNode } from "react";
import { Link, Outlet } from "react-router";
import { useTranslation } from "react-i18next";
import { useAuth } from "@/core/auth/AuthProvider";
import { enterpriseHomePath, switchEnterprise } from "@/core/context/enterpriseActions";
import { useEnterpriseContext } from "@/core/context/EnterpriseProvider";
import type { Enterprise } from "@/core/context/model";
import { useEnterpriseList } from "@/core/context/queries";
import { cn } from "@/ui/cn";
import { toast } from "@/ui/toast";
import { Avatar } from "@/ui/Feedback";
import { navigateTo } from "./locationStore";
import { SIGN_OUT_DELAY_MS } from "./UserMenu";

const iconLink =
  "flex h-8 w-8 items-center justify-center rounded-md text-zinc-600 hover:bg-zinc-100 dark:text-zinc-300 dark:hover:bg-zinc-800";
export const menuItemClass =
  "cursor-pointer rounded-md px-2 py-1.5 outline-none data-[highlighted]:bg-zinc-100 dark:data-[highlighted]:bg-zinc-800";

/** The avatar's menu of the plain bars: the items given, then sign-out. */
export function AccountMenu({ children, className }: { children?: ReactNode; className?: string }) {
  const { t } = useTranslation();
  const { user, logoutContext } = useAuth();
  return (
    <DropdownMenu.Root>
      <DropdownMenu.Trigger aria-label={t("user_menu")} className="rounded-full">
        <Avatar name={user?.name ?? user?.email ?? "?"} size={28} />
      </DropdownMenu.Trigger>
      <DropdownMenu.Portal>
        <DropdownMenu.Content
          align="end"
          sideOffset={6}
          className={cn(
            "z-50 min-w-44 rounded-lg border border-zinc-200 bg-white p-1 text-sm shadow-lg dark:border-zinc-700 dark:bg-zinc-900 dark:text-zinc-100",
            className,
          )}
        >
          {children}
          <DropdownMenu.Item
            className={`${menuItemClass} text-red-600 dark:text-red-400`}
            onSelect={() => setTimeout(logoutContext, SIGN_OUT_DELAY_MS)}
          >
            {t("logut_account")}
          </DropdownMenu.Item>
        </DropdownMenu.Content>
      </DropdownMenu.Portal>
    </DropdownMenu.Root>
  );
}

/** A plain bar with the logo, a home link, the inbox, support and a small user menu, above the screen. */
export function HeaderLayout() {
  const { t } = useTranslation();
  const { enterprise } = useEnterpriseContext();
  const root = enterprise ? `/c/${encodeURIComponent(enterprise.uuid)}` : null;
  return (
    <div className="flex min-h-dvh flex-col bg-white text-zinc-900 dark:bg-zinc-950 dark:text-zinc-100">
      <header className="flex h-12 shrink-0 items-center gap-3 border-b border-zinc-200 px-4 dark:border-zinc-800">
        <Link
          to="/"
          aria-label={t("home_logo_label")}
          className="flex h-8 w-8 items-center justify-center rounded-md bg-brand-600 text-sm font-bold text-white"
        >
          K
        </Link>
        <div className="flex-1" />
        {root ? (
          <>
            <Link to={`${root}/notification`} aria-label={t("inbox_text")} className={iconLink}>
              <Inbox aria-hidden="true" size={16} />
            </Link>
            <Link to={`${root}/help`} aria-label={t("support_text")} className={iconLink}>
              <CircleHelp aria-hidden="true" size={16} />
            </Link>
          </>
        ) : null}
        <AccountMenu>
          {root ? (
            <DropdownMenu.Item
              className={menuItemClass}
              onSelect={() => navigateTo(`${root}/profile/profile-user`)}
            >
              {t("account_user")}
            </DropdownMenu.Item>
          ) : null}
        </AccountMenu>
      </header>
      <main className="flex flex-1 flex-col">
        <Outlet />
      </main>
    </div>
  );
}

/** The user menu of the workspace list: the user's enterprises to switch to, and sign-out. */
function WorkspaceUserMenu() {
  const { t } = useTranslation();
  const { user } = useAuth();
  const context = useEnterpriseContext();
  const list = useEnterpriseList(user?.id);
  const switchTo = async (target: Enterprise) => {
    try {
      const switched = await switchEnterprise(target, { ...context, navigate: navigateTo });
      if (!switched) navigateTo(enterpriseHomePath(target));
    } catch {
      toast.error(t("switch_enterprise_failed"));
    }
  };
  const enterprises = list.data ?? [];
  return (
    <AccountMenu className="max-h-[70vh] min-w-52 overflow-y-auto">
      {enterprises.map(({ enterprise }) => (
        <DropdownMenu.Item
          key={enterprise.uuid}
          className={menuItemClass}
          onSelect={() => void switchTo(enterprise)}
        >
          {enterprise.name}
        </DropdownMenu.Item>
      ))}
      {enterprises.length > 0 ? (
        <DropdownMenu.Separator className="my-1 h-px bg-zinc-200 dark:bg-zinc-700" />
      ) : null}
    </AccountMenu>
  );
}

/** The workspace-management layout: a bar with the logo and the user menu, above the screen. */
export function WorkspaceLayout() {
  const { t } = useTranslation();
  const { enterprise } = useEnterpriseContext();
  return (
    <div className="flex min-h-dvh flex-col bg-zinc-50 text-zinc-900 dark:bg-zinc-950 dark:text-zinc-100">
      <header className="flex h-12 shrink-0 items-center gap-3 border-b border-zinc-200 bg-white px-4 dark:border-zinc-800 dark:bg-zinc-900">
        <Link
          to={enterprise ? `/c/${encodeURIComponent(enterprise.uuid)}` : "/"}
          aria-label={t("home_logo_label")}
          className="flex h-8 w-8 items-center justify-center rounded-md bg-brand-600 text-sm font-bold text-white"
        >
          K
        </Link>
        <span className="flex-1 font-semibold">{t("workspaces")}</span>
        <WorkspaceUserMenu />
      </header>
      <main className="flex w-full flex-1 flex-col">
        <Outlet />
      </main>
    </div>
  );
}
