import { isValidPhoneNumber } from "libphonenumber-js/min";
import { z } from "zod";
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
    .trim()
    .min(1, "error_phone_required")
    .refine((value) => PHONE_PATTERN.test(value) && isValidPhoneNumber(value), "error_phone_invalid");

export const signUpSchema = z
  .object({
    name: z.string().trim().min(1, "error_name_required"),
    email: z.string().trim().pipe(z.email("error_email_invalid")),
    phone: phoneField(),
    password: passwordField(),
    confirmPassword: z.string().min(1, "error_confirm_password_required"),
    terms: z.boolean().refine((value) => value, "error_terms"),
  })
  .refine((form) => form.password === form.confirmPassword || form.confirmPassword === "", {
    error: "error_different_password",
    path: ["confirmPassword"],
  });
