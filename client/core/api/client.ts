import i18next from "i18next";
import { toast } from "@/ui/toast";
import { LOCAL_KEYS, readText } from "../shared/storage";
import { ApiError, type ApiResponseInfo } from "./errors";
import { detectPlanLimit, planLimitStore, requiresPlan } from "./planLimit";
import { reportFailure } from "./report";
import { deriveScope, isScopeException, storedSelections } from "./scope";

export interface RequestOptions {
  params?: Record<string, string | number | boolean | null | undefined>;
  /** Per-request headers; a header given here is never replaced by the client. */
  headers?: Record<string, string>;
  withCredentials?: boolean;
  onUploadProgress?: (progress: { loaded: number; total: number }) => void;
  signal?: AbortSignal;
  /** Milliseconds; no timeout unless given. */
  timeout?: number;
  /** Body of a DELETE. */
  data?: unknown;
}

export interface ApiResponse<T = unknown> {
  data: T;
  status: number;
}

export interface ApiClientConfig {
  baseUrl: string;
  skipScopeHeaders?: boolean;
  withCredentials?: boolean;
}

/** Where the client reads the page state it depends on; replaced in tests. */
export const clientEnvironment = {
  routePath: () => window.location.pathname,
  token: () => readText("local", LOCAL_KEYS.token),
  socketId: (): string | null => null,
  replaceLocation: (path: string) => window.location.replace(path),
  sessionExpired: () => toast.error(i18next.t("session_expired"), { id: "session-expired" }),
};

/** Lets the push connection hand its socket id to every request. */
export function setSocketIdSource(source: () => string | null): void {
  clientEnvironment.socketId = source;
}

interface Prepared {
  url: string;
  headers: Headers;
  body: BodyInit | null;
  credentials: RequestCredentials;
}

function joinUrl(base: string, path: string): string {
  if (/^[a-z][a-z0-9+.-]*:/i.test(path)) return path;
  return `${base.replace(/\/+$/, "")}/${path.replace(/^\/+/, "")}`;
}

function appendParams(url: string, params: RequestOptions["params"]): string {
  if (!params) return url;
  const search = new URLSearchParams();
  for (const [key, value] of Object.entries(params)) {
    if (value !== undefined && value !== null) search.append(key, String(value));
  }
  const text = search.toString();
  if (!text) return url;
  return url + (url.includes("?") ? "&" : "?") + text;
}

function parseBody(text: string): unknown {
  if (text === "") return null;
  try {
    return JSON.parse(text) as unknown;
  } catch {
    return text;
  }
}

/** One HTTP client with its credentials, scope headers and failure reactions. */
export class ApiClient {
  readonly baseUrl: string;
  readonly skipScopeHeaders: boolean;
  readonly withCredentials: boolean;
  private logoutHandler: () => void = () => undefined;

  constructor(config: ApiClientConfig) {
    this.baseUrl = config.baseUrl;
    this.skipScopeHeaders = config.skipScopeHeaders ?? false;
    this.withCredentials = config.withCredentials ?? true;
  }

  setLogoutHandler(handler: () => void): void {
    this.logoutHandler = handler;
  }

  get<T = unknown>(path: string, options: RequestOptions = {}) {
    return this.request<T>("GET", path, undefined, options);
  }
  post<T = unknown>(path: string, body?: unknown, options: RequestOptions = {}) {
    return this.request<T>("POST", path, body, options);
  }
  put<T = unknown>(path: string, body?: unknown, options: RequestOptions = {}) {
    return this.request<T>("PUT", path, body, options);
  }
  patch<T = unknown>(path: string, body?: unknown, options: RequestOptions = {}) {
    return this.request<T>("PATCH", path, body, options);
  }
  delete<T = unknown>(path: string, options: RequestOptions = {}) {
    return this.request<T>("DELETE", path, options.data, options);
  }

  /** Builds the URL, headers and body of a request (exported for tests through `prepare`). */
  prepare(path: string, body: unknown, options: RequestOptions): Prepared {
    const headers = new Headers(options.headers);
    const isForm = typeof FormData !== "undefined" && body instanceof FormData;
    if (isForm) {
      // the browser writes multipart/form-data with its boundary itself
      if (headers.get("content-type")?.startsWith("multipart/form-data")) headers.delete("content-type");
    } else if (!headers.has("content-type")) {
      headers.set("Content-Type", "application/json");
    }
    const token = clientEnvironment.token();
    if (token && !headers.has("authorization")) headers.set("Authorization", `Bearer ${token}`);
    const socketId = clientEnvironment.socketId();
    if (socketId && !headers.has("x-socket-id")) headers.set("X-Socket-ID", socketId);

    const authenticated = token !== null || headers.has("authorization");
    if (!this.skipScopeHeaders && authenticated && !isScopeException(path, this.baseUrl)) {
      const scope = deriveScope(clientEnvironment.routePath(), storedSelections());
      if (scope.enterpriseUuid && !headers.has("x-enterprise-id"))
        headers.set("X-Enterprise-Id", scope.enterpriseUuid);
      if (scope.environmentUuid && !headers.has("x-environment-id"))
        headers.set("X-Environment-Id", scope.environmentUuid);
    }
    let encoded: BodyInit | null = null;
    if (isForm) encoded = body;
    else if (body !== undefined) encoded = JSON.stringify(body);
    return {
      url: appendParams(joinUrl(this.baseUrl, path), options.params),
      headers,
      body: encoded,
      credentials: (options.withCredentials ?? this.withCredentials) ? "include" : "same-origin",
    };
  }

  async request<T>(
    method: string,
    path: string,
    body: unknown,
    options: RequestOptions,
  ): Promise<ApiResponse<T>> {
    const prepared = this.prepare(path, body, options);
    let answer: ApiResponseInfo;
    try {
      answer = options.onUploadProgress
        ? await sendWithProgress(method, prepared, options)
        : await sendWithFetch(method, prepared, options);
    } catch (failure) {
      const error =
        failure instanceof ApiError
          ? failure
          : new ApiError(transportMessage(failure, options), method, prepared.url);
      this.handleFailure(error, path);
      throw error;
    }
    if (answer.status >= 200 && answer.status < 300) return { data: answer.data as T, status: answer.status };
    const error = new ApiError(
      `Request failed with status code ${answer.status}`,
      method,
      prepared.url,
      answer,
    );
    this.handleFailure(error, path);
    throw error;
  }

  /** The reactions to a failed request, in order: plan limit, plan required, expired session, report. */
  private handleFailure(error: ApiError, path: string): void {
    const status = error.response?.status ?? null;
    const body = error.response?.data;
    const limit = detectPlanLimit(status, body);
    if (limit) planLimitStore.open(limit);
    if (
      requiresPlan(body) &&
      !clientEnvironment.routePath().startsWith("/onboarding") &&
      // the celebration posts "onboarding/complete" (no leading slash) and handles the refusal itself
      !`/${path}`.replace(/\/{2,}/g, "/").includes("/onboarding/complete")
    ) {
      clientEnvironment.replaceLocation("/onboarding/plan");
    }
    if (status === 401 && !path.includes("/auth") && clientEnvironment.token() !== null) {
      clientEnvironment.sessionExpired();
      this.logoutHandler();
    }
    const method = error.method ? error.method.toUpperCase() : "UNKNOWN";
    const url = error.url || "unknown";
    const tags: Record<string, string> = { source: "http-interceptor", method, url };
    if (status !== null) tags.status = String(status);
    reportFailure(error, {
      tags,
      context: { status, statusText: error.response?.statusText, data: body },
      fingerprint: ["http-failure", method, url, status === null ? "network-error" : String(status)],
    });
    error.reported = true;
  }
}

function transportMessage(failure: unknown, options: RequestOptions): string {
  if (options.signal?.aborted) return "canceled";
  if (failure instanceof DOMException && failure.name === "TimeoutError") return "timeout";
  return "Network Error";
}

function combinedSignal(options: RequestOptions): AbortSignal | undefined {
  const signals: AbortSignal[] = [];
  if (options.signal) signals.push(options.signal);
  if (options.timeout) signals.push(AbortSignal.timeout(options.timeout));
  if (signals.length === 0) return undefined;
  return signals.length === 1 ? signals[0] : AbortSignal.any(signals);
}

async function sendWithFetch(
  method: string,
  prepared: Prepared,
  options: RequestOptions,
): Promise<ApiResponseInfo> {
  const init: RequestInit = {
    method,
    headers: prepared.headers,
    body: prepared.body,
    credentials: prepared.credentials,
  };
  const signal = combinedSignal(options);
  if (signal) init.signal = signal;
  const response = await fetch(prepared.url, init);
  return { status: response.status, statusText: response.statusText, data: parseBody(await response.text()) };
}

/** Uploads go through XMLHttpRequest, the one platform API that reports upload progress. */
function sendWithProgress(
  method: string,
  prepared: Prepared,
  options: RequestOptions,
): Promise<ApiResponseInfo> {
  return new Promise((resolve, reject) => {
    const xhr = new XMLHttpRequest();
    xhr.open(method, prepared.url);
    xhr.withCredentials = prepared.credentials === "include";
    if (options.timeout) xhr.timeout = options.timeout;
    prepared.headers.forEach((value, name) => xhr.setRequestHeader(name, value));
    xhr.upload.onprogress = (event) =>
      options.onUploadProgress?.({ loaded: event.loaded, total: event.total });
    xhr.onload = () =>
      resolve({ status: xhr.status, statusText: xhr.statusText, data: parseBody(xhr.responseText) });
    xhr.onerror = () => reject(new Error("Network Error"));
    xhr.ontimeout = () => reject(new DOMException("timeout", "TimeoutError"));
    xhr.onabort = () => reject(new Error("canceled"));
    options.signal?.addEventListener("abort", () => xhr.abort(), { once: true });
    xhr.send(prepared.body as XMLHttpRequestBodyInit | null);
  });
}
