import { settings } from "../settings/settings";
import { ApiClient } from "./client";

/** The Kvor REST API. */
export const mainApi = new ApiClient({
  baseUrl: settings.apiUrl,
  skipScopeHeaders: false,
  withCredentials: true,
});

/** The payments API: bearer token and socket id, never scope headers or cookies. */
export const paymentsApi = new ApiClient({
  baseUrl: settings.paymentsApiUrl,
  skipScopeHeaders: true,
  withCredentials: false,
});
