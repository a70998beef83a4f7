import { APP_VERSION } from "../settings/settings";
import { mainApi } from "../api/instances";
import { platformName } from "../api/platform";
import { buildPath } from "../shared/paths";

/** The session endpoints; each returns the response body. */
export const authApi = {
  login: (body: { email: string; password: string; lang: string; invite?: string }) =>
    mainApi
      .post("/auth", body, {
        withCredentials: true,
        headers: { "X-App-Platform": platformName(), "X-App-Version": APP_VERSION },
      })
      .then((r) => r.data),
  exchangeCode: (code: string) => mainApi.post("/auth/exchange-code", { code }).then((r) => r.data),
  me: () => mainApi.get("/auth/me").then((r) => r.data),
  signUp: (body: Record<string, unknown>) => mainApi.post("/user", body).then((r) => r.data),
  invitation: (invite: string) =>
    mainApi.get(buildPath("/enterprise/enjoy-by-mail/:invite", { invite })).then((r) => r.data),
  requestReset: (email: string, lang: string) =>
    mainApi.post("/auth/reset-password", { email, lang }).then((r) => r.data),
  // The e-mail the code was requested for goes along when known: the code is then checked
  // against that account's request only.
  validateReset: (code: string, email?: string) =>
    mainApi
      .post("/auth/reset-password/validate", { token_reset_password: code, ...(email ? { email } : {}) })
      .then((r) => r.data),
  changePassword: (code: string, password: string, email?: string) =>
    mainApi
      .post("/auth/change-password", { token_reset_password: code, password, ...(email ? { email } : {}) })
      .then((r) => r.data),
  verifyCode: (code: string) => mainApi.post("email/verify-code", { code }).then((r) => r.data),
  resendVerification: () => mainApi.post("email/verification-notification").then((r) => r.data),
  updateEmail: (email: string) => mainApi.put("user/email", { email }).then((r) => r.data),
  updatePhone: (phone: string) => mainApi.put("user/phone", { phone }).then((r) => r.data),
  user: (id: number) => mainApi.get(buildPath("user/:id", { id })).then((r) => r.data),
  requestRecovery: (email: string) => mainApi.post("account/request-recovery", { email }).then((r) => r.data),
  validateRecovery: (email: string, token: string) =>
    mainApi.post("account/recover/validate", { email, token }).then((r) => r.data),
  recover: (body: { email: string; token: string } | { uuid: string; token: string }) =>
    mainApi.post("account/recover", body).then((r) => r.data),
  acceptInviteByUuid: (uuid: string) =>
    mainApi
      .post(
        buildPath("enterprise/accept-invite-by-uuid/:uuid", { uuid }),
        { uuid },
        { headers: { "X-Enterprise-Id": "", "X-Environment-Id": "" } },
      )
      .then((r) => r.data),
  acceptInvite: (invite: string) =>
    mainApi.post(buildPath("users/accept-invite/:invite", { invite }), {}).then((r) => r.data),
  systemCardCount: () => mainApi.get("/metrics/system-card-count").then((r) => r.data),
};
