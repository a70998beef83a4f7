const UUID_V1_TO_5 = /^[0-9a-f]{8}-[0-9a-f]{4}-[1-5][0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/i;

/** True for an RFC 4122 uuid of versions 1 to 5 (case-insensitive). */
export function isUuidV1to5(value: unknown): value is string {
  return typeof value === "string" && UUID_V1_TO_5.test(value);
}
