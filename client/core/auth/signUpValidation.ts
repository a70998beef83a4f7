import { isValidPhoneNumber } from "libphonenumber-js/min";
import { z } from "zod/mini";
import { passwordField } from "./validation";

/** International phone form: "+", a first digit 1–9 and 1 to 14 more digits. */
export const PHONE_PATTERN = /^\+[1-9]\d{1,14}$/;

/**
 * A phone number in international form that is valid for its country (libphonenumber's
 * numbering plans). Kept apart from the sign-in rules so the sign-in screen does not load
 * the numbering plans.
 */
export const phoneField = () =>
  z
    .string()
    .check(z.trim())
    .check(z.minLength(1, "error_phone_required"))
    .check(
      z.refine((value) => PHONE_PATTERN.test(value) && isValidPhoneNumber(value), "error_phone_invalid"),
    );

export const signUpSchema = z
  .object({
    name: z.string().check(z.trim()).check(z.minLength(1, "error_name_required")),
    email: z.pipe(z.string().check(z.trim()), z.email("error_email_invalid")),
    phone: phoneField(),
    password: passwordField(),
    confirmPassword: z.string().check(z.minLength(1, "error_confirm_password_required")),
    terms: z.boolean().check(z.refine((value) => value, "error_terms")),
  })
  .check(
    z.refine((form) => form.password === form.confirmPassword || form.confirmPassword === "", {
      error: "error_different_password",
      path: ["confirmPassword"],
    }),
  );
