// zod's tree-shakable build: the sign-in screen is the first page of most visits, and these
// forms need only a handful of checks, not the whole method-chaining API.
import { z } from "zod/mini";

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
  z.string().check(
    z.superRefine((value, context) => {
      const problem = passwordProblem(value);
      if (problem) context.addIssue({ code: "custom", message: problem });
    }),
  );

/** An e-mail address, surrounding spaces removed first; `message` is the key shown when it is not one. */
export const emailField = (message: string) => z.pipe(z.string().check(z.trim()), z.email(message));

/** Any text but the empty one. */
export const requiredText = (message: string) => z.string().check(z.minLength(1, message));

export const signInSchema = z.object({
  email: emailField("email_invalid"),
  password: requiredText("password_required"),
});

/** Invitation sign-up: name and e-mail given, then the password rule, then the confirmation. */
export const inviteSignUpSchema = z
  .object({
    name: z.pipe(z.string().check(z.trim()), requiredText("error_name_required")),
    email: emailField("error_email_invalid"),
    password: passwordField(),
    confirmation: z.string(),
  })
  .check(
    z.refine((form) => form.password === form.confirmation, {
      error: "passwords_differ",
      path: ["confirmation"],
    }),
  );

export const newPasswordSchema = z
  .object({
    password: passwordField(),
    confirmPassword: requiredText("error_confirm_password_required"),
  })
  .check(
    z.refine((form) => form.password === form.confirmPassword, {
      error: "passwords_mismatch",
      path: ["confirmPassword"],
    }),
  );

export const emailOnlySchema = z.object({ email: emailField("enter_valid_email") });
