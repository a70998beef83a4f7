/**
 * Every path of the route table with the layout it shows and what it shows there: a
 * screen of its own, a placeholder naming a screen still to come, or a redirect.
 * Parameters are written `:name`; the browser tests fill them in and visit each row.
 */
export type RouteLayout = "public" | "plain" | "header" | "workspace" | "sidebar";

export interface RouteRow {
  path: string;
  layout: RouteLayout;
  /** The placeholder screen's name, when the screen is still to come. */
  placeholder?: string;
  /** Where the route sends the user, with the same parameters. */
  redirect?: string;
  staff?: boolean;
}

const E = "/c/:enterprise_id";

const enterpriseRows: RouteRow[] = [
  { path: E, layout: "sidebar" },
  { path: `${E}/models`, layout: "sidebar", placeholder: "models" },
  { path: `${E}/models/:model_id`, layout: "sidebar", placeholder: "model" },
  { path: `${E}/my-tasks`, layout: "sidebar", redirect: `${E}/my-tasks/list` },
  { path: `${E}/my-tasks/list`, layout: "sidebar", placeholder: "my_tasks" },
  { path: `${E}/my-tasks/calendar`, layout: "sidebar", placeholder: "my_calendar" },
  { path: `${E}/my-tasks/recurring`, layout: "sidebar", placeholder: "recurring_tasks" },
  { path: `${E}/notes`, layout: "sidebar", placeholder: "notes" },
  { path: `${E}/chat`, layout: "sidebar" },
  { path: `${E}/chat/scheduled`, layout: "sidebar", placeholder: "chat_scheduled" },
  { path: `${E}/chat/:chat_id`, layout: "sidebar", redirect: `${E}/chat/:chat_id/messages` },
  { path: `${E}/chat/:chat_id/messages`, layout: "sidebar" },
  { path: `${E}/chat/:chat_id/files`, layout: "sidebar", placeholder: "chat_files" },
  { path: `${E}/chat/:chat_id/scheduled`, layout: "sidebar", placeholder: "chat_scheduled" },
  { path: `${E}/chat/:chat_id/search`, layout: "sidebar", placeholder: "chat_search" },
  { path: `${E}/chat/directories`, layout: "sidebar", redirect: `${E}/chat/directories/people` },
  { path: `${E}/chat/directories/people`, layout: "sidebar" },
  { path: `${E}/chat/directories/environments`, layout: "sidebar" },
  { path: `${E}/chat/directories/channels`, layout: "sidebar" },
  { path: `${E}/chat/directories/connections`, layout: "sidebar" },
  { path: `${E}/environments`, layout: "sidebar" },
  { path: `${E}/help`, layout: "sidebar", placeholder: "help" },
  { path: `${E}/whatsapp`, layout: "sidebar", placeholder: "whatsapp" },
  { path: `${E}/whatsapp/:contactId`, layout: "sidebar", placeholder: "whatsapp" },
  { path: `${E}/notification`, layout: "sidebar", placeholder: "notification" },
  {
    path: `${E}/profile/affiliates`,
    layout: "sidebar",
    redirect: `${E}/profile/profile-user?tab=affiliates`,
  },
  { path: `${E}/profile/profile-user`, layout: "sidebar" },
  { path: `${E}/profile/password`, layout: "sidebar", redirect: `${E}/profile/profile-user?tab=security` },
  { path: `${E}/language`, layout: "sidebar", redirect: `${E}/profile/profile-user?tab=language` },
  { path: `${E}/f/:folder_id`, layout: "sidebar" },
  { path: `${E}/e/:environment_id/k`, layout: "sidebar" },
  { path: `${E}/e/:environment_id/t/:task_id/k`, layout: "sidebar" },
  { path: `${E}/t/:task_id/k`, layout: "sidebar" },
  { path: `${E}/e/:environment_id/list`, layout: "sidebar", placeholder: "list" },
  { path: `${E}/e/:environment_id/calendar`, layout: "sidebar", placeholder: "calendar" },
  { path: `${E}/e/:environment_id/graphics`, layout: "sidebar", placeholder: "graphics" },
  { path: `${E}/e/:environment_id/whatsapp`, layout: "sidebar", placeholder: "whatsapp" },
  { path: `${E}/e/:environment_id/whatsapp/:contactId`, layout: "sidebar", placeholder: "whatsapp" },
  { path: `${E}/e/:environment_id/t/:task_id/card`, layout: "sidebar" },
  { path: `${E}/t/:task_id/card`, layout: "sidebar" },
];

const staffRows: RouteRow[] = [
  { path: `${E}/trash`, placeholder: "trash" },
  { path: `${E}/settings`, redirect: `${E}/settings/information` },
  { path: `${E}/settings/information`, placeholder: "settings_information" },
  { path: `${E}/settings/workspace`, placeholder: "settings_workspace" },
  { path: `${E}/settings/members`, placeholder: "settings_members" },
  { path: `${E}/settings/consumption`, placeholder: "settings_consumption" },
  { path: `${E}/settings/forms`, placeholder: "settings_forms" },
  { path: `${E}/settings/transactions`, placeholder: "settings_transactions" },
  { path: `${E}/settings/imports`, placeholder: "settings_imports" },
  { path: `${E}/settings/exports`, placeholder: "settings_exports" },
  { path: `${E}/settings/kvor-connect`, placeholder: "settings_connect" },
  { path: `${E}/settings/kvor-connect/:connectionUuid`, placeholder: "settings_connection" },
  { path: `${E}/settings/webhooks`, placeholder: "settings_webhooks" },
  { path: `${E}/settings/whatsapp`, placeholder: "settings_whatsapp" },
  { path: `${E}/settings/danger-zone`, placeholder: "settings_danger_zone" },
  { path: `${E}/profile/profile-enterprise/members`, redirect: `${E}/settings/members` },
  { path: `${E}/profile/automation` },
  { path: `${E}/member/:user_id`, placeholder: "member" },
].map((row) => ({ ...row, layout: "sidebar" as const, staff: true }));

const legacyRows: RouteRow[] = [
  { path: "/transactions", layout: "sidebar", placeholder: "settings_transactions" },
  { path: "/language", layout: "sidebar", redirect: `${E}/profile/profile-user?tab=language` },
  { path: "/f/:folder_id", layout: "sidebar" },
  { path: "/e/:environment_id/k", layout: "sidebar" },
  { path: "/e/:environment_id/calendar", layout: "sidebar", placeholder: "calendar" },
  { path: "/e/:environment_id/graphics", layout: "sidebar", placeholder: "graphics" },
  { path: "/e/:environment_id/list", layout: "sidebar", placeholder: "list" },
  { path: "/e/:environment_id/whatsapp", layout: "sidebar", placeholder: "whatsapp" },
  { path: "/e/:environment_id/whatsapp/:contactId", layout: "sidebar", placeholder: "whatsapp" },
  { path: "/e/:environment_id/t/:task_id/k", layout: "sidebar" },
  { path: "/e/:environment_id/t/:task_id/card", layout: "sidebar" },
  { path: "/t/:task_id/k", layout: "sidebar" },
  { path: "/t/:task_id/card", layout: "sidebar" },
  { path: "/contact", layout: "sidebar", placeholder: "contacts" },
];

/** The guided set-up's steps under `/onboarding/`. */
export const ONBOARDING_STEP_PATHS = [
  "welcome",
  "usage-type",
  "enterprise",
  "invite",
  "environment",
  "plan",
  "tips",
] as const;

export const ROUTE_TABLE: RouteRow[] = [
  { path: "/admin/login", layout: "public" },
  { path: "/open", layout: "public" },
  { path: "/invite/:uuid", layout: "public" },
  { path: "/invite-ref/:code", layout: "public" },
  { path: "/login", layout: "public" },
  { path: "/login/:enterprise_uuid", layout: "public" },
  { path: "/recover-account", layout: "public" },
  { path: "/recover-account/:uuid/:token", layout: "public" },
  { path: "/sign-up", layout: "public" },
  { path: "/sign-up/invite/:uuid", layout: "public" },
  { path: "/forgot-password", layout: "public" },
  { path: "/reset-password", layout: "public" },
  { path: "/form/success", layout: "public", placeholder: "form_success" },
  { path: "/email-verified", layout: "public" },
  { path: "/onboarding", layout: "plain" },
  ...ONBOARDING_STEP_PATHS.map((step): RouteRow => ({
    path: `/onboarding/${step}`,
    layout: "plain",
  })),
  { path: "/verify-email", layout: "plain" },
  { path: "/", layout: "plain" },
  { path: "/c", layout: "plain" },
  { path: "/manage-enterprises", layout: "workspace" },
  { path: "/manage-enterprises/recover/:uuid", layout: "workspace" },
  { path: "/connection-invite/:uuid", layout: "workspace", placeholder: "connection_invite" },
  { path: "/success", layout: "header", placeholder: "payment_success" },
  ...enterpriseRows,
  ...staffRows,
  ...legacyRows,
];
