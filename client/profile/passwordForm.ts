import { z } from "zod/mini";
import { passwordProblem } from "../core/auth/validation";

/**
 * The security tab's checks, run on submit: the current password is given, the new one
 * meets the password rule the server applies to every password, and the confirmation is
 * given and equal. Messages are translation keys.
 */
export const changePasswordSchema = z
  .object({
    current: z.string().check(z.minLength(1, "invalid_current_password")),
    next: z.string().check(
      z.superRefine((value, context) => {
        const problem = passwordProblem(value);
        if (problem) context.addIssue({ code: "custom", message: problem });
      }),
    ),
    confirmation: z.string().check(z.minLength(1, "confirm_password")),
  })
  .check(
    z.refine((form) => form.confirmation === "" || form.next === form.confirmation, {
      error: "passwords_are_different",
      path: ["confirmation"],
    }),
  );
export type ChangePasswordForm = z.infer<typeof changePasswordSchema>;

/** The translation keys of a form's problems, by field; empty when the form may be sent. */
export function changePasswordProblems(
  form: ChangePasswordForm,
): Partial<Record<keyof ChangePasswordForm, string>> {
  const result = changePasswordSchema.safeParse(form);
  if (result.success) return {};
  const problems: Partial<Record<keyof ChangePasswordForm, string>> = {};
  for (const issue of result.error.issues) {
    const field = issue.path[0] as keyof ChangePasswordForm;
    problems[field] ??= issue.message;
  }
  return problems;
}
