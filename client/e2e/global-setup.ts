import { startStandIn } from "./stand-in";

/** Starts one stand-in server for the whole run; KVOR_E2E_URL points the tests at it. */
export default async function globalSetup() {
  if (process.env.KVOR_E2E_URL) return; // an already running server was given
  const standIn = await startStandIn();
  process.env.KVOR_E2E_URL = standIn.url;
  process.env.KVOR_E2E_DATA_DIR = standIn.dataDir;
  return () => standIn.stop();
}
