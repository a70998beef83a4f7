/** The profile screen's tabs, in menu order; the query parameter `tab` names one. */
export const PROFILE_TABS = [
  "information",
  "security",
  "language",
  "appearance",
  "notifications",
  "affiliates",
  "danger_zone",
] as const;
export type ProfileTab = (typeof PROFILE_TABS)[number];

/** Old names of three tabs, still sent by old links and redirects. */
const LEGACY_TABS: Record<string, ProfileTab> = {
  preferencias: "notifications",
  seguranca: "security",
  idioma: "language",
};

/** The tab a `tab` parameter means: its own name, an old name's tab, else "information". */
export function tabFromParam(param: string | null): ProfileTab {
  if (param === null) return "information";
  if ((PROFILE_TABS as readonly string[]).includes(param)) return param as ProfileTab;
  return Object.hasOwn(LEGACY_TABS, param) ? (LEGACY_TABS[param] as ProfileTab) : "information";
}

export const TAB_LABELS: Record<ProfileTab, string> = {
  information: "profile_tab_information",
  security: "profile_tab_security",
  language: "profile_tab_language",
  appearance: "profile_tab_appearance",
  notifications: "profile_tab_notifications",
  affiliates: "affiliates_text",
  danger_zone: "danger_zone",
};
