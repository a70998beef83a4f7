/** The JSON body of a failed answer; every field is optional. */
export interface ErrorEnvelope {
  message?: unknown;
  errors?: unknown;
  error?: unknown;
  code?: unknown;
  data?: unknown;
  plan_limit_reached?: unknown;
  requires_plan?: unknown;
  plan?: unknown;
  can_recover?: unknown;
  [field: string]: unknown;
}

export interface ApiResponseInfo {
  status: number;
  statusText: string;
  data: unknown;
}

/**
 * The transport error an ApiClient request rejects with. `response` is set when the
 * server answered; without it the message is "Network Error" (or "timeout", "canceled").
 */
export class ApiError extends Error {
  override readonly name = "ApiError";
  reported = false;
  constructor(
    message: string,
    readonly method: string,
    readonly url: string,
    readonly response?: ApiResponseInfo,
  ) {
    super(message);
  }
}

export const isApiError = (value: unknown): value is ApiError => value instanceof ApiError;

/** The plain error object service wrappers throw; screens show `message`. */
export interface ServiceError {
  status: number;
  message: string;
  errors?: unknown;
  error?: unknown;
}

const nonEmptyText = (value: unknown): string | null =>
  typeof value === "string" && value.trim() !== "" ? value : null;

export function envelopeOf(error: unknown): ErrorEnvelope | null {
  const data = isApiError(error) ? error.response?.data : null;
  return data && typeof data === "object" && !Array.isArray(data) ? (data as ErrorEnvelope) : null;
}

/** The server's first message about `field` in the field errors of a 422 answer, else null. */
export function fieldProblem(failure: unknown, field: string): string | null {
  if (statusOf(failure) !== 422) return null;
  const errors = envelopeOf(failure)?.errors;
  if (!errors || typeof errors !== "object" || Array.isArray(errors)) return null;
  const value: unknown = Object.getOwnPropertyDescriptor(errors, field)?.value;
  const first: unknown = Array.isArray(value) ? value[0] : value;
  return typeof first === "string" && first.trim() !== "" ? first : null;
}

export function statusOf(error: unknown): number | null {
  if (isApiError(error)) return error.response?.status ?? null;
  if (error && typeof error === "object" && "status" in error && typeof error.status === "number")
    return error.status;
  return null;
}

/** Turns any failure into a ServiceError: status (500 without an answer), message, errors, error. */
export function toServiceError(error: unknown): ServiceError {
  const body = envelopeOf(error);
  const message =
    nonEmptyText(body?.message) ??
    (error instanceof Error ? nonEmptyText(error.message) : null) ??
    "Erro desconhecido";
  const result: ServiceError = { status: statusOf(error) ?? 500, message };
  if (body?.errors !== undefined) result.errors = body.errors;
  else if (body?.error !== undefined) result.errors = body.error;
  if (body?.error !== undefined) result.error = body.error;
  return result;
}

/** Wraps every function of a service object so that it throws ServiceError. */
export function withServiceErrors<S extends Record<string, (...args: never[]) => Promise<unknown>>>(
  service: S,
): S {
  const wrapped: Record<string, unknown> = {};
  for (const [name, fn] of Object.entries(service)) {
    wrapped[name] = async (...args: never[]) => {
      try {
        return await fn(...args);
      } catch (error) {
        // screens expect the plain ServiceError object, not an Error instance
        // eslint-disable-next-line @typescript-eslint/only-throw-error
        throw toServiceError(error);
      }
    };
  }
  return wrapped as S;
}

/** The text to show for a failure: `message`, else the first text of the first field of `errors`, else the fallback. */
export function errorMessage(error: unknown, fallback: string): string {
  let body: ErrorEnvelope | null = null;
  if (isApiError(error)) body = envelopeOf(error);
  else if (error && typeof error === "object" && !(error instanceof Error)) body = error as ErrorEnvelope;
  const message = nonEmptyText(body?.message);
  if (message) return message;
  const errors = body?.errors;
  if (errors && typeof errors === "object" && !Array.isArray(errors)) {
    const first = Object.values(errors)[0] as unknown;
    if (Array.isArray(first) && typeof first[0] === "string") return first[0];
    if (typeof first === "string") return first;
  }
  return fallback;
}
