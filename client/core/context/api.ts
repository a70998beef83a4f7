import { mainApi } from "../api/instances";
import { buildPath } from "../shared/paths";

/** The enterprise and environment endpoints; each returns the response body. */
export const contextApi = {
  enterprise: (uuid: string, options: { bust?: boolean; explicitScope?: boolean } = {}) =>
    mainApi
      .get(buildPath("/enterprise/:uuid/uuid", { uuid }), {
        ...(options.bust ? { params: { _t: Date.now() } } : {}),
        ...(options.explicitScope ? { headers: { "X-Enterprise-Id": uuid } } : {}),
      })
      .then((r) => r.data),
  switchEnterprise: (enterpriseId: number) =>
    mainApi.post("/users/switch-enterprise", { enterprise_id: enterpriseId }).then((r) => r.data),
  reportLastEnterprise: (uuid: string, source: string) =>
    mainApi.post("/users/last-enterprise", { enterprise_uuid: uuid, source }).then((r) => r.data),
  lastEnterprise: (uuid?: string) =>
    mainApi
      .get("/users/last-enterprise", uuid ? { params: { enterprise_uuid: uuid } } : {})
      .then((r) => r.data),
  verifyCurrents: () => mainApi.get("/users/verify-currents").then((r) => r.data),
  enterprisesOfUser: (userId: number) =>
    mainApi.get("/enterprise/user", { params: { user_id: userId } }).then((r) => r.data),
  permission: (enterpriseId: string) =>
    mainApi.get("/auth/permission", { params: { enterprise_id: enterpriseId } }).then((r) => r.data),
  membershipList: (userId: number) =>
    mainApi.get(buildPath("/user/access/enterprise/:id", { id: userId })).then((r) => r.data),
  createEnterprise: (body: {
    name: string;
    user_id: number;
    description: string;
    is_new_enterprise: boolean;
  }) => mainApi.post("/enterprise", { ...body, photo: "", links: "" }).then((r) => r.data),
  environment: (uuid: string) =>
    mainApi
      .get(buildPath("/environment/:uuid/uuid", { uuid }), { params: { _t: Date.now() } })
      .then((r) => r.data),
  fieldVisibility: (uuid: string, field: string, viewOption: string) =>
    mainApi
      .put(buildPath("/environment/:uuid/field-visibility", { uuid }), { field, view_option: viewOption })
      .then((r) => r.data),
};

/** The last-enterprise answer, falling back to verify-currents; null when both fail. */
export async function fetchLastEnterpriseAnswer(): Promise<unknown> {
  try {
    return await contextApi.lastEnterprise();
  } catch {
    try {
      return await contextApi.verifyCurrents();
    } catch {
      return null;
    }
  }
}
