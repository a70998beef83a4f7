/**
 * Local and session storage access that never throws: unreadable JSON, the texts
 * "undefined" and "null", and a storage that refuses access all read as absent.
 */

type Area = "local" | "session";

function area(which: Area): Storage | null {
  try {
    return which === "local" ? window.localStorage : window.sessionStorage;
  } catch {
    return null;
  }
}

/** Local storage keys of the client. Every one is removed at sign-out. */
export const LOCAL_KEYS = {
  token: "token",
  user: "user",
  permissions: "permissions",
  messageLogout: "messageLogout",
  verifyEmailCooldown: "verifyEmailCooldown",
  showWelcomeOnboarding: "kvor_show_welcome_onboarding",
  adminToken: "kvor_admin_token",
  adminTokenExpiresAt: "kvor_admin_token_expires_at",
  theme: "theme",
  uiLanguage: "uiLanguage",
  sidebarWidth: "kvor:sidebar-width",
  desktopBannerDismissed: "kvor:desktop-banner-dismissed",
  lastPosition: "kvor:lastPosition:v1",
  environmentDirty: "isEnviromentDirty",
  selectedFolder: "selectedFolder",
  recentEmoji: "kvor:recent-emoji",
  emojiSkinTone: "kvor:emoji-skin-tone",
} as const;

/** Session storage keys (one window). */
export const SESSION_KEYS = {
  selectedEnterprise: "selectedEnterprise",
  selectedEnvironment: "selectedEnvironment",
  role: "role",
  connectionId: "kvor-connection-id",
  lastChunkReload: "kvor:last-chunk-reload",
  chats: "chat:chats",
  currentChat: "chat:currentChat",
  currentTask: "current_task",
  currentSubtask: "current_subtask",
  onboardingState: "onboarding_state",
  onboardingCelebrate: "onboarding_celebrate",
  onboardingCompleteFailures: "onboarding_complete_failures",
  plan: "plan",
} as const;

/** Key families built from ids. */
export const storageKeyFor = {
  layoutNav: (userId: string | number, enterpriseId: string | number) =>
    `layout_nav_v1_${userId}_${enterpriseId}`,
  envFilterPausedPrefix: "env-filter-main-paused:",
  onboardingPendingPlan: (uuid: string) => `onboarding_pending_plan_id_${uuid}`,
  pricingScheduledChange: (uuid: string) => `pricing_scheduled_change_${uuid}`,
};

export function readText(which: Area, key: string): string | null {
  try {
    const value = area(which)?.getItem(key) ?? null;
    if (value === null || value === "undefined" || value === "null") return null;
    return value;
  } catch {
    return null;
  }
}

export function writeText(which: Area, key: string, value: string): void {
  try {
    area(which)?.setItem(key, value);
  } catch {
    // storage full or refused: the value simply is not kept
  }
}

export function removeKey(which: Area, key: string): void {
  try {
    area(which)?.removeItem(key);
  } catch {
    // ignore
  }
}

/** Reads JSON; bad JSON, "undefined" and "null" give null. */
export function readJson(which: Area, key: string): unknown {
  const text = readText(which, key);
  if (text === null) return null;
  try {
    const value = JSON.parse(text) as unknown;
    return value ?? null;
  } catch {
    return null;
  }
}

export function writeJson(which: Area, key: string, value: unknown): void {
  if (value === undefined || value === null) {
    removeKey(which, key);
    return;
  }
  writeText(which, key, JSON.stringify(value));
}

/** Removes every key of the area that starts with the prefix. */
export function removeKeysWithPrefix(which: Area, prefix: string): void {
  const store = area(which);
  if (!store) return;
  const keys: string[] = [];
  for (let i = 0; i < store.length; i++) {
    const key = store.key(i);
    if (key?.startsWith(prefix)) keys.push(key);
  }
  for (const key of keys) store.removeItem(key);
}

export function clearArea(which: Area): void {
  try {
    area(which)?.clear();
  } catch {
    // ignore
  }
}

/** The `uuid` of a stored JSON record, or null when missing or unreadable. */
export function storedUuid(which: Area, key: string): string | null {
  const record = readJson(which, key);
  if (record && typeof record === "object" && "uuid" in record) {
    const uuid = record.uuid;
    if (typeof uuid === "string" && uuid.trim() !== "") return uuid;
  }
  return null;
}
