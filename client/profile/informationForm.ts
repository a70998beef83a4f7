import { z } from "zod";

/** The bounds the server applies; messages are translation keys. */
export const informationSchema = z.object({
  name: z.string().trim().min(1, "error_name_required").max(255, "profile_name_too_long"),
  first_name: z.string().trim().max(100, "profile_name_too_long"),
  last_name: z.string().trim().max(100, "profile_name_too_long"),
  timezone: z.string(),
});
export type InformationForm = z.infer<typeof informationSchema>;
