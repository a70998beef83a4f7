/**
 * The update banner's state machine: idle → checking → (idle | downloading → ready →
 * installing | installing), with "error" reachable from every step. A check is refused
 * while a download, a ready update or an installation is under way.
 */

export type UpdateState = "idle" | "checking" | "downloading" | "ready" | "installing" | "error";

export interface UpdateSnapshot {
  state: UpdateState;
  version: string | null;
  critical: boolean;
  /** Downloaded bytes over the announced length (total 0 while unknown). */
  progress: { downloaded: number; total: number } | null;
  error: string | null;
}

export interface FoundUpdate {
  rid: number;
  version: string;
}

export type DownloadEvent =
  | { event: "Started"; data?: { contentLength?: number | null } }
  | { event: "Progress"; data?: { chunkLength?: number } }
  | { event: "Finished"; data?: unknown };

export interface UpdaterPort {
  installId(): Promise<string>;
  check(headers: Array<[string, string]>): Promise<FoundUpdate | null>;
  isCritical(): Promise<boolean>;
  download(rid: number, onEvent: (event: DownloadEvent) => void): Promise<number>;
  install(updateRid: number, bytesRid: number): Promise<void>;
  restart(): Promise<void>;
  /** Writes pending autosaves and drafts before the app goes away. */
  flushPendingSaves(): Promise<void>;
  log(level: "info" | "warn" | "error", message: string): void;
}

export const UPDATE_CHECK_INTERVAL_MS = 3_600_000;
const BUSY: ReadonlySet<UpdateState> = new Set(["checking", "downloading", "ready", "installing"]);

const messageOf = (error: unknown) => (error instanceof Error ? error.message : String(error));

export class UpdateMachine {
  private snap: UpdateSnapshot = {
    state: "idle",
    version: null,
    critical: false,
    progress: null,
    error: null,
  };
  private found: { update: FoundUpdate; bytesRid: number } | null = null;
  private readonly listeners = new Set<() => void>();

  constructor(private readonly port: UpdaterPort) {}

  snapshot = (): UpdateSnapshot => this.snap;

  subscribe = (listener: () => void): (() => void) => {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  };

  private set(patch: Partial<UpdateSnapshot>): void {
    this.snap = { ...this.snap, ...patch };
    this.listeners.forEach((listener) => listener());
  }

  private fail(step: string, error: unknown): void {
    const message = messageOf(error);
    this.port.log("error", `update ${step} failed: ${message}`);
    this.set({ state: "error", error: message });
  }

  /** Looks for an update and downloads it; false when refused because one is already under way. */
  check = async (): Promise<boolean> => {
    if (BUSY.has(this.snap.state)) return false;
    this.set({ state: "checking", error: null, progress: null });
    this.port.log("info", "update check started");
    let update: FoundUpdate | null;
    let critical = false;
    try {
      const id = await this.port.installId();
      update = await this.port.check([["X-Kvor-Install-Id", id]]);
      if (!update) {
        this.port.log("info", "no update available");
        this.set({ state: "idle" });
        return true;
      }
      critical = await this.port.isCritical().catch(() => false);
    } catch (error) {
      this.fail("check", error);
      return true;
    }
    this.port.log("info", `update ${update.version} found${critical ? " (critical)" : ""}; downloading`);
    this.set({
      state: "downloading",
      version: update.version,
      critical,
      progress: { downloaded: 0, total: 0 },
    });
    let bytesRid: number;
    try {
      bytesRid = await this.port.download(update.rid, (event) => {
        const progress = this.snap.progress ?? { downloaded: 0, total: 0 };
        if (event.event === "Started")
          this.set({ progress: { downloaded: 0, total: event.data?.contentLength ?? 0 } });
        else if (event.event === "Progress")
          this.set({
            progress: { ...progress, downloaded: progress.downloaded + (event.data?.chunkLength ?? 0) },
          });
      });
    } catch (error) {
      this.fail("download", error);
      return true;
    }
    this.found = { update, bytesRid };
    this.port.log("info", `update ${update.version} downloaded`);
    if (critical) await this.installNow();
    else this.set({ state: "ready" });
    return true;
  };

  /** Installs the downloaded update and restarts ("Aplicar e reiniciar"); only from "ready". */
  apply = async (): Promise<void> => {
    if (this.snap.state !== "ready") return;
    await this.installNow();
  };

  private async installNow(): Promise<void> {
    const found = this.found;
    if (!found) return;
    this.set({ state: "installing" });
    try {
      await this.port.flushPendingSaves().catch((error: unknown) => {
        this.port.log("warn", `pending saves could not be flushed: ${messageOf(error)}`);
      });
      this.port.log("info", `installing update ${found.update.version}`);
      await this.port.install(found.update.rid, found.bytesRid);
      this.port.log("info", "update installed; restarting");
      await this.port.restart();
    } catch (error) {
      this.fail("install", error);
    }
  }
}
