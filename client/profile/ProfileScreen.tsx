import { Tabs } from "radix-ui";
import { useEffect, type ReactNode } from "react";
import { useTranslation } from "react-i18next";
import { useSearchParams } from "react-router";
import { cn } from "../ui/cn";
import { AffiliatesTab } from "./AffiliatesTab";
import { AppearanceTab } from "./AppearanceTab";
import { DangerZoneTab } from "./DangerZoneTab";
import { EmailPreferencesSection } from "./EmailPreferencesSection";
import { InformationTab } from "./InformationTab";
import { LanguageTab } from "./LanguageTab";
import { SecurityTab } from "./SecurityTab";
import { PROFILE_TABS, TAB_LABELS, tabFromParam, type ProfileTab } from "./tabs";

const TAB_ICONS: Record<ProfileTab, string> = {
  information: "👤",
  security: "🔒",
  language: "🌐",
  appearance: "🎨",
  notifications: "🔔",
  affiliates: "🤝",
  danger_zone: "⚠️",
};

/** The signed-in user's account settings, one tab at a time; `?tab=` names the tab. */
export function ProfileScreen() {
  const { t } = useTranslation();
  const [params, setParams] = useSearchParams();
  const raw = params.get("tab");
  const tab = tabFromParam(raw);

  // Old or unknown names are rewritten to the tab shown, in place.
  useEffect(() => {
    if (raw !== tab)
      setParams(
        (current) => {
          const next = new URLSearchParams(current);
          next.set("tab", tab);
          return next;
        },
        { replace: true },
      );
  }, [raw, tab, setParams]);

  useEffect(() => {
    document.title = t("profile_document_title");
  }, [t]);

  const choose = (value: string) =>
    setParams(
      (current) => {
        const next = new URLSearchParams(current);
        next.set("tab", tabFromParam(value));
        return next;
      },
      { replace: true },
    );

  return (
    <Tabs.Root
      value={tab}
      onValueChange={choose}
      orientation="vertical"
      className="flex min-h-full flex-col gap-4 p-4 md:flex-row md:gap-8 md:p-8"
    >
      <nav aria-labelledby="profile-menu-title" className="flex shrink-0 flex-col gap-2 md:w-56">
        <h1 id="profile-menu-title" className="text-lg font-semibold">
          {t("account_settings")}
        </h1>
        <label className="flex flex-col gap-1 text-sm md:hidden">
          <span className="text-zinc-500 dark:text-zinc-400">{t("profile_menu_label")}</span>
          <select
            value={tab}
            onChange={(event) => choose(event.target.value)}
            className="rounded-md border border-zinc-300 bg-white px-3 py-2 dark:border-zinc-700 dark:bg-zinc-900"
          >
            {PROFILE_TABS.map((key) => (
              <option key={key} value={key}>
                {t(TAB_LABELS[key])}
              </option>
            ))}
          </select>
        </label>
        <Tabs.List aria-label={t("profile_menu_label")} className="hidden flex-col gap-1 md:flex">
          {PROFILE_TABS.map((key) => (
            <Tabs.Trigger
              key={key}
              value={key}
              className={cn(
                "flex items-center gap-2 rounded-md px-3 py-2 text-left text-sm hover:bg-zinc-100 focus-visible:outline-2 focus-visible:outline-brand-500 data-[state=active]:bg-brand-50 data-[state=active]:font-medium dark:hover:bg-zinc-800 dark:data-[state=active]:bg-brand-900",
                key === "danger_zone" &&
                  "mt-2 border-t border-zinc-200 pt-3 text-red-600 dark:border-zinc-800 dark:text-red-400",
              )}
            >
              <span aria-hidden="true">{TAB_ICONS[key]}</span>
              {t(TAB_LABELS[key])}
            </Tabs.Trigger>
          ))}
        </Tabs.List>
      </nav>
      <div className="min-w-0 flex-1 md:max-w-3xl">
        {PROFILE_TABS.map((key) => (
          <Tabs.Content key={key} value={key} className="flex flex-col gap-6 outline-none">
            <TabHeader icon={TAB_ICONS[key]} title={t(TAB_LABELS[key])} />
            {key === tab ? <TabBody tab={key} /> : null}
          </Tabs.Content>
        ))}
      </div>
    </Tabs.Root>
  );
}

function TabHeader({ icon, title }: { icon: string; title: string }) {
  return (
    <h2 className="flex items-center gap-2 border-b border-zinc-200 pb-3 text-xl font-semibold dark:border-zinc-800">
      <span aria-hidden="true">{icon}</span>
      {title}
    </h2>
  );
}

function TabBody({ tab }: { tab: ProfileTab }): ReactNode {
  switch (tab) {
    case "information":
      return <InformationTab />;
    case "security":
      return <SecurityTab />;
    case "language":
      return <LanguageTab />;
    case "appearance":
      return <AppearanceTab />;
    case "danger_zone":
      return <DangerZoneTab />;
    case "notifications":
      return <EmailPreferencesSection />;
    case "affiliates":
      return <AffiliatesTab />;
  }
}
