import { z } from "zod/mini";
import { envelopeOf } from "../core/api/errors";
import { mainApi } from "../core/api/instances";
import { deletionCheckSchema, type DeletionCheck } from "./account";
import { emailPreferencesSchema, type EmailPreferences } from "./emailPreferences";

const text = z.nullish(z.string());

/** The profile record of `GET /user/<id>`; fields the screen does not read are kept. */
export const profileSchema = z.looseObject({
  id: z.number(),
  name: z.catch(z.string(), ""),
  first_name: z.catch(text, null),
  last_name: z.catch(text, null),
  about: z.catch(text, null),
  url: z.catch(text, null),
  timezone: z.catch(text, null),
  email: z.catch(text, null),
  email_verified_at: z.catch(text, null),
  phone: z.catch(text, null),
  phone_verified_at: z.catch(text, null),
  company: z.catch(text, null),
});
export type Profile = z.infer<typeof profileSchema>;

export const profileKey = (userId: number) => ["profile", userId] as const;

export async function fetchProfile(userId: number): Promise<Profile> {
  const answer = await mainApi.get(`/user/${encodeURIComponent(userId)}`);
  return z.looseObject({ user: profileSchema }).parse(answer.data).user;
}

export interface ProfileChanges {
  name: string;
  first_name: string;
  last_name: string;
  about: string;
  url: string;
  company: string;
  timezone?: string;
}

export async function saveProfile(userId: number, changes: ProfileChanges): Promise<Profile | null> {
  const answer = await mainApi.put(`/user/${encodeURIComponent(userId)}`, changes);
  const parsed = z.looseObject({ user: profileSchema }).safeParse(answer.data);
  return parsed.success ? parsed.data.user : null;
}

export async function changePassword(current: string, next: string, logoutOthers: boolean): Promise<void> {
  await mainApi.put("/user/change-password", {
    passwordCurrent: current,
    passwordNew: next,
    logout_others: logoutOthers,
  });
}

/** The server's first message for a field of a refused request (`errors.<field>[0]`), or null. */
export function serverFieldError(error: unknown, field: string): string | null {
  const errors = envelopeOf(error)?.errors;
  if (!errors || typeof errors !== "object") return null;
  const list = (errors as Record<string, unknown>)[field];
  const first: unknown = Array.isArray(list) ? list[0] : list;
  return typeof first === "string" && first.trim() !== "" ? first : null;
}

const photoAnswer = z.looseObject({
  user: z.catch(z.nullish(z.looseObject({ id: z.number() })), null),
  profile_photo_path: z.catch(z.nullish(z.string()), null),
});
export type PhotoAnswer = z.infer<typeof photoAnswer>;

export async function uploadProfilePhoto(userId: number, file: File): Promise<PhotoAnswer> {
  const form = new FormData();
  form.append("profile_picture", file, file.name);
  const answer = await mainApi.post(`/users/update-profile-picture/${encodeURIComponent(userId)}`, form);
  return photoAnswer.parse(answer.data);
}

export async function removeProfilePhoto(userId: number): Promise<void> {
  await mainApi.delete(`/users/remove-profile-picture/${encodeURIComponent(userId)}`);
}

export const iconColourKey = (enterpriseId: number) => ["user-icon-color", enterpriseId] as const;

export async function fetchIconColour(enterpriseId: number): Promise<string | null> {
  const answer = await mainApi.get(`/user-icon-color/${encodeURIComponent(enterpriseId)}`);
  const parsed = z
    .looseObject({ color_icon_enterprise: z.nullish(z.looseObject({ color: z.nullish(z.string()) })) })
    .safeParse(answer.data);
  return parsed.success ? (parsed.data.color_icon_enterprise?.color ?? null) : null;
}

export async function saveIconColour(enterpriseId: number, color: string): Promise<void> {
  await mainApi.put(`/user-icon-color/${encodeURIComponent(enterpriseId)}`, { color });
}

export const deletionCheckKey = ["account", "can-delete"] as const;

export async function fetchDeletionCheck(): Promise<DeletionCheck> {
  const answer = await mainApi.get("account/can-delete");
  return z.looseObject({ data: deletionCheckSchema }).parse(answer.data).data;
}

const messageAnswer = z.looseObject({ message: z.catch(z.nullish(z.string()), null) });

export async function resolveOwnership(enterpriseId: number, newOwnerId: number): Promise<string | null> {
  const answer = await mainApi.post("account/resolve-issues", {
    resolutions: [{ enterprise_id: enterpriseId, new_owner_id: newOwnerId }],
  });
  return messageAnswer.safeParse(answer.data).data?.message ?? null;
}

/** Deletes the signed-in account; the server asks for the current password as well. */
export async function deleteAccount(password: string): Promise<string | null> {
  const answer = await mainApi.post("account/delete", { password });
  return messageAnswer.safeParse(answer.data).data?.message ?? null;
}

/** The server's message of a refused request, or null. */
export function serverMessage(error: unknown): string | null {
  const message = envelopeOf(error)?.message;
  return typeof message === "string" && message.trim() !== "" ? message : null;
}

export const emailPreferencesKey = (enterpriseUuid: string) =>
  ["email-notification-preferences", enterpriseUuid] as const;

export async function fetchEmailPreferences(enterpriseUuid: string): Promise<EmailPreferences> {
  const answer = await mainApi.get("/notification-preferences", {
    params: { enterprise_uuid: enterpriseUuid },
    headers: { "X-Enterprise-Id": enterpriseUuid },
  });
  const data: unknown = answer.data;
  const record = data && typeof data === "object" && "data" in data ? data.data : data;
  return emailPreferencesSchema.parse(record ?? {});
}

export async function saveEmailPreferences(
  enterpriseUuid: string,
  partial: Partial<EmailPreferences>,
): Promise<void> {
  await mainApi.post("/notification-preferences", partial, {
    headers: { "X-Enterprise-Id": enterpriseUuid },
  });
}

// ---- referrals -----------------------------------------------------------------------------

export const referralLinkKey = ["referral-link"] as const;
export const referralsKey = ["referrals"] as const;

/** The caller's referral code, or null when the answer carries none. */
export async function fetchReferralCode(): Promise<string | null> {
  const answer = await mainApi.get("/invite-link");
  const parsed = z
    .looseObject({ message: z.looseObject({ link: z.string().check(z.minLength(1), z.maxLength(64)) }) })
    .safeParse(answer.data);
  return parsed.success ? parsed.data.message.link : null;
}

const referredSchema = z.looseObject({
  user: z.looseObject({ id: z.number(), name: z.catch(z.string(), "") }),
});
export type Referred = z.infer<typeof referredSchema>;

/** The people the caller referred; entries that are not people are left out. */
export async function fetchReferrals(): Promise<Referred[]> {
  const answer = await mainApi.get("/enjoy-invite");
  const list = z
    .looseObject({ message: z.array(z.unknown()).check(z.maxLength(1000)) })
    .safeParse(answer.data);
  if (!list.success) return [];
  return list.data.message.flatMap((entry) => {
    const parsed = referredSchema.safeParse(entry);
    return parsed.success ? [parsed.data] : [];
  });
}

/** The shareable address of a referral code, on the web app's origin. */
export function referralAddress(origin: string, code: string): string {
  return `${origin.replace(/\/+$/, "")}/invite-ref/${encodeURIComponent(code)}`;
}
