/** A plausible e-mail address: text@text.text without spaces. */
export const EMAIL_PATTERN = /^[^\s@]+@[^\s@]+\.[^\s@]+$/;

/** The sign-in form's checks; returns message keys per field. */
export function signInProblems(email: string, password: string): { email?: string; password?: string } {
  return {
    ...(EMAIL_PATTERN.test(email.trim()) ? {} : { email: "email_invalid" }),
    ...(password === "" ? { password: "password_required" } : {}),
  };
}
