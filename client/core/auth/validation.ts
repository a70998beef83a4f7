import { z } from "zod";

/**
 * The password rule of the server, the one judge of it: 8 to 128 bytes (as UTF-8) holding
 * at least one ASCII letter and one digit. Returns the message key of the first problem,
 * else null.
 */
export const PASSWORD_MIN = 8;
export const PASSWORD_MAX_BYTES = 128;
export function passwordProblem(password: string): string | null {
  const bytes = new TextEncoder().encode(password).length;
  if (bytes < PASSWORD_MIN) return "error_password_quantity";
  if (bytes > PASSWORD_MAX_BYTES) return "error_password_too_long";
  if (!/[A-Za-z]/.test(password) || !/[0-9]/.test(password)) return "error_password_contain";
  return null;
}

/** The rule as a zod check, reporting the problem's key on the field. */
export const passwordField = () =>
  z.string().superRefine((value, context) => {
    const problem = passwordProblem(value);
    if (problem) context.addIssue({ code: "custom", message: problem });
  });

export const signInSchema = z.object({
  email: z.string().trim().pipe(z.email("email_invalid")),
  password: z.string().min(1, "password_required"),
});

/** Invitation sign-up: name and e-mail given, then the password rule, then the confirmation. */
export const inviteSignUpSchema = z
  .object({
    name: z.string().trim().min(1, "error_name_required"),
    email: z.string().trim().pipe(z.email("error_email_invalid")),
    password: passwordField(),
    confirmation: z.string(),
  })
  .refine((form) => form.password === form.confirmation, {
    error: "passwords_differ",
    path: ["confirmation"],
  });

export const newPasswordSchema = z
  .object({
    password: passwordField(),
    confirmPassword: z.string().min(1, "error_confirm_password_required"),
  })
  .refine((form) => form.password === form.confirmPassword, {
    error: "passwords_mismatch",
    path: ["confirmPassword"],
  });

export const emailOnlySchema = z.object({ email: z.string().trim().pipe(z.email("enter_valid_email")) });
