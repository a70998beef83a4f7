import { z } from "zod/mini";
import { envelopeOf } from "../core/api/errors";
import { mainApi } from "../core/api/instances";
import { profileSchema, type Profile } from "./api";

export type ContactKind = "email" | "phone";

/** Whether the typed value is another contact than the stored one (e-mail: case and spaces
 * aside; phone: digits only). */
export function contactChanged(
  kind: ContactKind,
  typed: string,
  current: string | null | undefined,
): boolean {
  if (kind === "email") return typed.trim().toLowerCase() !== (current ?? "").trim().toLowerCase();
  const digits = (text: string) => text.replace(/\D/g, "");
  return digits(typed) !== digits(current ?? "");
}

/** What the contact's control shows: the badge, or a button saying "Salvar" or "Validar". */
export function contactAction(changed: boolean, verified: boolean): "verified" | "save" | "validate" {
  if (verified && !changed) return "verified";
  return changed ? "save" : "validate";
}

/** The failure text of a code request: `error`, else the first `errors` message, else null. */
export function requestFailure(error: unknown): string | null {
  const envelope = envelopeOf(error);
  if (typeof envelope?.error === "string" && envelope.error.trim() !== "") return envelope.error;
  const errors = envelope?.errors;
  if (errors && typeof errors === "object") {
    const first: unknown = Object.values(errors as Record<string, unknown>)[0];
    const text: unknown = Array.isArray(first) ? first[0] : first;
    if (typeof text === "string" && text.trim() !== "") return text;
  }
  return null;
}

/** Asks for a code at the new contact; `password` proves the owner when a proven contact moves. */
export async function requestCode(kind: ContactKind, value: string, password?: string): Promise<string> {
  const answer = await mainApi.post(`/user/${kind}/verify-request`, {
    [kind]: kind === "email" ? value.trim() : value,
    ...(password === undefined ? {} : { password }),
  });
  return z.looseObject({ target: z.catch(z.string(), "") }).parse(answer.data).target;
}

export async function confirmCode(kind: ContactKind, code: string): Promise<Profile> {
  const answer = await mainApi.post(`/user/${kind}/verify-confirm`, { code });
  return z.looseObject({ user: profileSchema }).parse(answer.data).user;
}
