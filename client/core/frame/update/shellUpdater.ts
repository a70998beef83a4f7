import { invokeHost, listenHost } from "@/core/app/host";
import { settings } from "@/core/settings/settings";
import type { DownloadEvent, FoundUpdate, UpdaterPort } from "./machine";
import { flushPendingSaves } from "./pendingSaves";

export type Invoke = <T>(command: string, args?: Record<string, unknown>) => Promise<T | null>;

export const STORE_FILE = "kvor-app.json";

/**
 * The installation id: read from the shell's store file, else generated, stored and saved;
 * when the store fails, a random id for this run only.
 */
export async function readInstallId(invoke: Invoke, newId: () => string): Promise<string> {
  let fresh: string | null = null;
  try {
    const rid = await invoke<number>("plugin:store|load", { path: STORE_FILE, options: { autoSave: true } });
    const pair = await invoke<[unknown, boolean]>("plugin:store|get", { rid, key: "install_id" });
    const [value, exists] = pair ?? [null, false];
    if (exists && typeof value === "string" && value !== "") return value;
    fresh = newId();
    await invoke("plugin:store|set", { rid, key: "install_id", value: fresh });
    await invoke("plugin:store|save", { rid });
    return fresh;
  } catch {
    return fresh ?? newId();
  }
}

/** `is_critical` of the latest release (no credentials); false on any failure. */
export async function latestIsCritical(fetcher: typeof fetch = fetch): Promise<boolean> {
  const controller = new AbortController();
  const timer = setTimeout(() => controller.abort(), 10_000);
  try {
    const response = await fetcher(`${settings.apiUrl}/releases/latest`, {
      credentials: "omit",
      signal: controller.signal,
    });
    if (!response.ok) return false;
    const body = (await response.json()) as { is_critical?: unknown } | null;
    return body?.is_critical === true;
  } catch {
    return false;
  } finally {
    clearTimeout(timer);
  }
}

const LOG_LEVEL = { info: 3, warn: 4, error: 5 } as const;
let downloads = 0;
let installId: Promise<string> | null = null;

/** The updater, store, process and log services of the desktop shell. */
export const shellUpdater: UpdaterPort = {
  installId: () => (installId ??= readInstallId(invokeHost, () => crypto.randomUUID())),
  check: async (headers) => {
    const update = await invokeHost<FoundUpdate | null>("plugin:updater|check", { headers });
    return update ?? null;
  },
  isCritical: () => latestIsCritical(),
  download: async (rid, onEvent) => {
    const channel = `kvor-updater-progress-${++downloads}`;
    const stop = listenHost(channel, (payload) => onEvent(payload as DownloadEvent));
    try {
      const bytes = await invokeHost<number>("plugin:updater|download", { rid, onEvent: channel });
      if (typeof bytes !== "number") throw new Error("the updater returned no download");
      return bytes;
    } finally {
      stop();
    }
  },
  install: async (updateRid, bytesRid) => {
    await invokeHost("plugin:updater|install", { updateRid, bytesRid });
  },
  restart: async () => {
    await invokeHost("plugin:process|restart", {});
  },
  flushPendingSaves: () => flushPendingSaves(),
  log: (level, message) => {
    (level === "error" ? console.error : console.info)(`[updater] ${message}`);
    invokeHost("plugin:log|log", { level: LOG_LEVEL[level], message, location: "updater" }).catch(
      () => undefined,
    );
  },
};
