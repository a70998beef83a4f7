import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { buildSharedClient, startStandIn } from "./stand-in";

/**
 * Builds the web client once for the run, then starts one stand-in server for the whole run;
 * KVOR_E2E_URL points the tests at it. Files that need a server of their own copy that build.
 */
export default async function globalSetup() {
  if (process.env.KVOR_E2E_URL) return; // an already running server was given
  const client = mkdtempSync(join(tmpdir(), "kvor-e2e-client-"));
  buildSharedClient(client);
  const standIn = await startStandIn();
  process.env.KVOR_E2E_URL = standIn.url;
  process.env.KVOR_E2E_DATA_DIR = standIn.dataDir;
  return async () => {
    await standIn.stop();
    rmSync(client, { recursive: true, force: true });
  };
}
