import { z } from "zod/mini";
import { settings } from "../core/settings/settings";

/** The photo types the avatar dialog offers; the server checks the content itself. */
export const PHOTO_TYPES = ["image/jpeg", "image/png", "image/jpg", "image/webp"] as const;
/** The largest photo the server takes. */
export const MAX_PHOTO_BYTES = 2 * 1024 * 1024;

/** Why a chosen file cannot be a photo, as a translation key; null when it may be sent. */
export function photoProblem(file: { type: string; size: number }): string | null {
  if (!(PHOTO_TYPES as readonly string[]).includes(file.type)) return "photo_type_invalid";
  if (file.size > MAX_PHOTO_BYTES) return "photo_too_large";
  if (file.size === 0) return "photo_type_invalid";
  return null;
}

/**
 * The address the page loads a stored photo from: the server's path under the API's origin,
 * with the photo version appended so that a new photo is fetched. Null when there is none or
 * it is not an http(s) address.
 */
export function photoAddress(path: unknown, version: number, base: string = settings.apiUrl): string | null {
  if (typeof path !== "string" || path.trim() === "") return null;
  try {
    const url = new URL(path, base);
    if (url.protocol !== "http:" && url.protocol !== "https:") return null;
    if (version > 0) url.searchParams.set("v", String(version));
    return url.href;
  } catch {
    return null;
  }
}

const PICTURE_FIELDS = ["profile_photo_path", "photo", "logo", "image", "avatar", "icon", "picture"] as const;

/** The fields a person's or an enterprise's record may carry its picture in. */
export type Pictured = Partial<Record<(typeof PICTURE_FIELDS)[number], unknown>>;

/** A record's picture: the first non-empty text among its picture fields. */
export function pictureOf(record: Pictured): string | null {
  for (const field of PICTURE_FIELDS) {
    const value = record[field];
    if (typeof value === "string" && value.trim() !== "") return value;
  }
  return null;
}

/** The picture fields, read as they come: `pictureOf` picks the first usable one. */
const pictureFields = Object.fromEntries(
  PICTURE_FIELDS.map((field) => [field, z.optional(z.unknown())]),
) as Record<(typeof PICTURE_FIELDS)[number], z.ZodMiniOptional<z.ZodMiniUnknown>>;

const eligibleSchema = z.looseObject({
  ...pictureFields,
  id: z.number(),
  name: z.catch(z.string(), ""),
  email: z.catch(z.string(), ""),
});
export type EligibleUser = z.infer<typeof eligibleSchema>;

const pendencySchema = z.looseObject({
  ...pictureFields,
  id: z.number(),
  name: z.catch(z.string(), ""),
  blocking: z.catch(z.boolean(), false),
  message: z.catch(z.nullish(z.string()), null),
  eligible_users: z.catch(z.array(eligibleSchema), []),
});
export type Pendency = z.infer<typeof pendencySchema>;

export const deletionCheckSchema = z.looseObject({
  allowed: z.catch(z.boolean(), false),
  pendencies: z.catch(z.array(pendencySchema), []),
});
export type DeletionCheck = z.infer<typeof deletionCheckSchema>;

/** The pendencies with the blocking ones first, otherwise in the server's order. */
export function sortPendencies(list: readonly Pendency[]): Pendency[] {
  return [...list].sort((a, b) => Number(b.blocking) - Number(a.blocking));
}

/** Whether the typed confirmation is the user's e-mail: trimmed, letter case counting. */
export function deletionConfirmed(typed: string, email: string): boolean {
  return email.trim() !== "" && typed.trim() === email.trim();
}

/** Eligible owners whose name or e-mail holds the search text, case aside. */
export function searchEligible(list: readonly EligibleUser[], term: string): EligibleUser[] {
  const needle = term.trim().toLowerCase();
  if (!needle) return [...list];
  return list.filter((u) => u.name.toLowerCase().includes(needle) || u.email.toLowerCase().includes(needle));
}
