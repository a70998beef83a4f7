import { mainApi } from "@/core/api/instances";
import { buildPath } from "@/core/shared/paths";

/** The presence endpoints of the main API (the goodbye on page exit is sent separately). */
export const presenceApi = {
  activity: (platform: "desktop" | "web", active: boolean) =>
    mainApi.post("/user/activity", { platform, active }),
  heartbeat: (connection_id: string, device: "desktop" | "web", state: "active" | "idle") =>
    mainApi.post("/presence/heartbeat", { connection_id, device, state }),
  dnd: (dnd: boolean) => mainApi.post("/presence/dnd", { dnd }),
  snapshot: (enterpriseId: number) =>
    mainApi.get(buildPath("/presence/enterprise/:id", { id: enterpriseId })).then((r) => r.data),
};
