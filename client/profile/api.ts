import { z } from "zod";
import { envelopeOf } from "../core/api/errors";
import { mainApi } from "../core/api/instances";

const text = z.string().nullish();

/** The profile record of `GET /user/<id>`; fields the screen does not read are kept. */
export const profileSchema = z.looseObject({
  id: z.number(),
  name: z.string().catch(""),
  first_name: text.catch(null),
  last_name: text.catch(null),
  about: text.catch(null),
  url: text.catch(null),
  timezone: text.catch(null),
  email: text.catch(null),
  email_verified_at: text.catch(null),
  phone: text.catch(null),
  phone_verified_at: text.catch(null),
  company: text.catch(null),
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
