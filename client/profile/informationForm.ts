import { z } from "zod/mini";

/** The bounds the server applies; messages are translation keys. */
export const informationSchema = z.object({
  name: z
    .string()
    .check(z.trim())
    .check(z.minLength(1, "error_name_required"))
    .check(z.maxLength(255, "profile_name_too_long")),
  first_name: z.string().check(z.trim()).check(z.maxLength(100, "profile_name_too_long")),
  last_name: z.string().check(z.trim()).check(z.maxLength(100, "profile_name_too_long")),
  timezone: z.string(),
});
export type InformationForm = z.infer<typeof informationSchema>;
