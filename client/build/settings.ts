import { readFileSync } from "node:fs";
import { resolve } from "node:path";

export interface BuildSettings {
  api_url: string;
  payments_api_url: string;
  push_key: string;
  push_host: string;
  push_port: number;
  push_tls: boolean;
  web_app_origin: string;
  whatsapp_link_base: string;
  klipy_api_key: string;
  tag_manager_id: string;
  analytics_id: string;
  signup_conversion_id: string;
  support_widget_id: string;
}

/** Settings a deployment may leave out; each defaults to "not configured". */
const OPTIONAL: Partial<BuildSettings> = {
  signup_conversion_id: "",
  support_widget_id: "",
  whatsapp_link_base: "https://wa.me/",
};

/** Reads the client's build settings: KVOR_CONFIG when given, else config/local.json. */
export function loadBuildSettings(): BuildSettings {
  const file = process.env.KVOR_CONFIG ?? resolve(import.meta.dirname, "../../config/local.json");
  const parsed = JSON.parse(readFileSync(file, "utf8")) as { client?: BuildSettings };
  if (!parsed.client) throw new Error(`${file}: no "client" section`);
  return { ...OPTIONAL, ...parsed.client };
}
