import { memo, useState } from "react";
import { useTranslation } from "react-i18next";
import { useAuth } from "@/core/auth/AuthProvider";
import { useRole } from "@/core/context/queries";
import { useEnterpriseContext } from "@/core/context/EnterpriseProvider";
import { SUPPORTED_LANGUAGES, type Language } from "@/core/i18n/language";
import { useDndSwitch } from "@/realtime/presence/usePresence";
import { Avatar } from "@/ui/Feedback";
import { cn } from "@/ui/cn";
import { SwitchMark } from "@/ui/SwitchMark";
import { useOverlayKit, useOverlayTrigger, type OverlayKit } from "@/ui/overlayKit";
import { useLanguage } from "../language";
import { useTheme, type ThemeChoice } from "../theme";
import { navigateTo } from "./locationStore";

const LANGUAGE_NAMES: Record<Language, string> = { "pt-BR": "Português (BR)", en: "English" };
const THEMES: { value: ThemeChoice; label: string }[] = [
  { value: "light", label: "theme_option_light" },
  { value: "dark", label: "theme_option_dark" },
  { value: "system", label: "theme_option_system" },
];

const surface =
  "z-50 min-w-60 rounded-lg border border-zinc-200 bg-white p-1 text-sm text-zinc-900 shadow-lg dark:border-zinc-700 dark:bg-zinc-900 dark:text-zinc-100";
const item =
  "flex cursor-pointer items-center gap-2 rounded-md px-2 py-1.5 outline-none data-[highlighted]:bg-zinc-100 dark:data-[highlighted]:bg-zinc-800";
const triggerClass =
  "flex w-full min-w-0 items-center gap-2 rounded-md p-1.5 text-left hover:bg-zinc-100 focus-visible:outline-2 focus-visible:outline-brand-500 dark:hover:bg-zinc-800";
const label = "px-2 pt-2 pb-1 text-xs font-medium text-zinc-500 dark:text-zinc-400";

/** Green for online (also when unknown), amber for absent, grey otherwise. */
export function presenceColour(status: unknown): string {
  if (status === undefined || status === null || status === "" || status === "online") return "bg-green-500";
  if (status === "absent") return "bg-amber-500";
  return "bg-zinc-400";
}

export const SIGN_OUT_DELAY_MS = 200;

/** The user's avatar with presence, and the menu of account, preferences and sign-out. */
export const UserMenu = memo(function UserMenu({ compact }: { compact: boolean }) {
  const { t } = useTranslation();
  const { user, logoutContext } = useAuth();
  const { enterprise } = useEnterpriseContext();
  const role = useRole(enterprise?.id);
  const staff = role.isAdmin || role.isManager;
  const [dnd, toggleDnd] = useDndSwitch();
  const { choice, setChoice } = useTheme();
  const { language, setLanguage } = useLanguage();
  const root = enterprise ? `/c/${encodeURIComponent(enterprise.uuid)}` : "";
  const name = user?.name ?? user?.email ?? "";
  const go = (path: string) => () => navigateTo(root + path);
  const kit = useOverlayKit();
  const [open, setOpen] = useState(false);
  const tie = useOverlayTrigger(() => setOpen(true));

  const face = (
    <>
      <span aria-hidden="true" className="relative shrink-0">
        <Avatar name={name || "?"} size={28} />
        <span
          aria-hidden="true"
          className={cn(
            "absolute -right-0.5 -bottom-0.5 h-3 w-3 rounded-full border-2 border-white dark:border-zinc-950",
            presenceColour(user?.status),
          )}
        />
      </span>
      {compact ? null : <span className="truncate text-sm">{name}</span>}
      {/* named by what it shows, then what it does */}
      <span className="sr-only">
        {compact && name ? `${name}, ` : ""}
        {t("user_menu")}
      </span>
    </>
  );
  if (!kit)
    return (
      <button type="button" className={triggerClass} {...tie.placeholder("menu")}>
        {face}
      </button>
    );
  const { DropdownMenu } = kit;

  return (
    <DropdownMenu.Root open={open} onOpenChange={setOpen}>
      <DropdownMenu.Trigger className={triggerClass} {...tie.props}>
        {face}
      </DropdownMenu.Trigger>
      <DropdownMenu.Portal>
        <DropdownMenu.Content side="top" align="start" sideOffset={6} className={surface}>
          <DropdownMenu.Label className="truncate px-2 py-1.5 font-medium">{name}</DropdownMenu.Label>
          <DropdownMenu.Separator className="my-1 h-px bg-zinc-200 dark:bg-zinc-700" />
          <DropdownMenu.Item className={item} onSelect={go("/profile/profile-user")}>
            {t("my_account")}
          </DropdownMenu.Item>
          {staff ? (
            <>
              <DropdownMenu.Item className={item} onSelect={go("/settings")}>
                {t("settings_text")}
              </DropdownMenu.Item>
              <DropdownMenu.Item className={item} onSelect={go("/settings/transactions")}>
                {t("billing")}
              </DropdownMenu.Item>
              <DropdownMenu.Item className={item} onSelect={go("/settings/members")}>
                {t("invite_member")}
              </DropdownMenu.Item>
            </>
          ) : null}
          <DropdownMenu.Item className={item} onSelect={go("/profile/profile-user?tab=notifications")}>
            {t("manage_notifications")}
          </DropdownMenu.Item>
          <DropdownMenu.CheckboxItem
            className={item}
            checked={dnd}
            onSelect={(event) => {
              event.preventDefault();
              toggleDnd();
            }}
          >
            <SwitchMark checked={dnd} />
            {t("do_not_disturb")}
          </DropdownMenu.CheckboxItem>
          <DropdownMenu.Separator className="my-1 h-px bg-zinc-200 dark:bg-zinc-700" />
          <DropdownMenu.Label className={label}>{t("language_label")}</DropdownMenu.Label>
          <DropdownMenu.RadioGroup value={language} onValueChange={(value) => setLanguage(value as Language)}>
            {SUPPORTED_LANGUAGES.map((lang) => (
              <DropdownMenu.RadioItem key={lang} value={lang} lang={lang} className={item}>
                <RadioMark kit={kit} />
                {LANGUAGE_NAMES[lang]}
              </DropdownMenu.RadioItem>
            ))}
          </DropdownMenu.RadioGroup>
          <DropdownMenu.Label className={label}>{t("theme")}</DropdownMenu.Label>
          <DropdownMenu.RadioGroup value={choice} onValueChange={(value) => setChoice(value as ThemeChoice)}>
            {THEMES.map((theme) => (
              <DropdownMenu.RadioItem key={theme.value} value={theme.value} className={item}>
                <RadioMark kit={kit} />
                {t(theme.label)}
              </DropdownMenu.RadioItem>
            ))}
          </DropdownMenu.RadioGroup>
          <DropdownMenu.Separator className="my-1 h-px bg-zinc-200 dark:bg-zinc-700" />
          <DropdownMenu.Item
            className={cn(item, "text-red-600 dark:text-red-400")}
            onSelect={() => setTimeout(logoutContext, SIGN_OUT_DELAY_MS)}
          >
            {t("logut_account")}
          </DropdownMenu.Item>
        </DropdownMenu.Content>
      </DropdownMenu.Portal>
    </DropdownMenu.Root>
  );
});

function RadioMark({ kit: { DropdownMenu } }: { kit: OverlayKit }) {
  return (
    <span className="flex h-3 w-3 items-center justify-center rounded-full border border-zinc-400">
      <DropdownMenu.ItemIndicator>
        <span className="block h-1.5 w-1.5 rounded-full bg-brand-600 dark:bg-brand-100" />
      </DropdownMenu.ItemIndicator>
    </span>
  );
}
