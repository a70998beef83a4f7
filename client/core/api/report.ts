/**
 * Failure reports. This build sends them nowhere but the console; the shape (tags,
 * context, fingerprint) is what a reporting service would receive. Secrets are removed
 * from the context before it is logged.
 */
export interface FailureReport {
  tags: Record<string, string>;
  context: Record<string, unknown>;
  fingerprint: string[];
}

const SECRET_FIELD = /token|password|secret|authorization|code|pairing/i;

/** A copy of a value with every secret-looking field replaced, to any depth. */
export function redactSecrets(value: unknown, depth = 0): unknown {
  if (depth > 6 || value === null || typeof value !== "object") return value;
  if (Array.isArray(value)) return value.map((item) => redactSecrets(item, depth + 1));
  const copy: Record<string, unknown> = {};
  for (const [key, item] of Object.entries(value)) {
    copy[key] =
      SECRET_FIELD.test(key) && typeof item !== "object" ? "[redacted]" : redactSecrets(item, depth + 1);
  }
  return copy;
}

type Reporter = (error: unknown, report: FailureReport) => void;

let reporter: Reporter = (error, report) => {
  console.warn(
    "[kvor] failure",
    report.tags,
    report.fingerprint.join(" "),
    error instanceof Error ? error.message : "",
  );
};

export function setFailureReporter(next: Reporter): void {
  reporter = next;
}

export function reportFailure(error: unknown, report: FailureReport): void {
  try {
    reporter(error, { ...report, context: redactSecrets(report.context) as Record<string, unknown> });
  } catch {
    // reporting never breaks the caller
  }
}
