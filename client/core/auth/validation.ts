import { z } from "zod";

/** International phone form: "+", a first digit 1–9 and 1 to 14 more digits. */
export const PHONE_PATTERN = /^\+[1-9]\d{1,14}$/;

const hasLetterAndDigit = (value: string) => /[A-Za-z\u00C0-\u024F]/.test(value) && /\d/.test(value);

export const signInSchema = z.object({
  email: z.string().trim().pipe(z.email("email_invalid")),
  password: z.string().min(1, "password_required"),
});

export const signUpSchema = z
  .object({
    name: z.string().trim().min(1, "error_name_required"),
    email: z.string().trim().pipe(z.email("error_email_invalid")),
    phone: z.string().trim().min(1, "error_phone_required").regex(PHONE_PATTERN, "error_phone_invalid"),
    password: z
      .string()
      .refine((value) => value.length >= 8 && hasLetterAndDigit(value), "error_password_requirements"),
    confirmPassword: z.string().min(1, "error_confirm_password_required"),
    terms: z.boolean().refine((value) => value, "error_terms"),
  })
  .refine((form) => form.password === form.confirmPassword || form.confirmPassword === "", {
    error: "error_different_password",
    path: ["confirmPassword"],
  });

/** The invitation sign-up's own checks, in their own order; returns a message key or null. */
export function invitePasswordProblem(password: string, confirmation: string): string | null {
  if (password.length < 8) return "error_password_quantity";
  if (!hasLetterAndDigit(password)) return "error_password_contain";
  if (password !== confirmation) return "passwords_differ";
  return null;
}

export const newPasswordSchema = z
  .object({
    password: z.string().min(6, "password_min_length"),
    confirmPassword: z.string().min(6, "password_min_length"),
  })
  .refine((form) => form.password === form.confirmPassword, {
    error: "passwords_mismatch",
    path: ["confirmPassword"],
  });

export const emailOnlySchema = z.object({ email: z.string().trim().pipe(z.email("enter_valid_email")) });
