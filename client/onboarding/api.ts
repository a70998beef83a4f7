import { z } from "zod/mini";
import { mainApi } from "@/core/api/instances";

const stepState = z.catch(z.nullish(z.enum(["completed", "ignore"])), null);

/** The set-up status of the window's enterprise. */
export const onboardingStatusSchema = z.looseObject({
  is_completed: z.catch(z.boolean(), false),
  next_stage: z.catch(z.nullish(z.string()), null),
  onboarding: z.catch(z.nullish(z.looseObject({ stage: z.catch(z.nullish(z.string()), null) })), null),
  completed: z.catch(z.nullish(z.string()), null),
  update_enterprise: stepState,
  invite_member: stepState,
  create_environment: stepState,
  plan: stepState,
  // whether the caller runs the set-up (its owner); absent means yes
  can_configure: z.catch(z.nullish(z.boolean()), null),
});
export type OnboardingStatus = z.infer<typeof onboardingStatusSchema>;

const enterpriseSchema = z.looseObject({
  id: z.number(),
  uuid: z.string(),
  name: z.catch(z.string(), ""),
  photo: z.catch(z.nullish(z.string()), null),
  profile_photo_path: z.catch(z.nullish(z.string()), null),
});

const connectionSchema = z.catch(
  z.nullish(
    z.looseObject({
      partner_enterprise: z.looseObject({ name: z.catch(z.string(), "") }),
      chat_uuid: z.catch(z.nullish(z.string()), null),
      chat_id: z.catch(z.nullish(z.union([z.number(), z.string()])), null),
    }),
  ),
  null,
);
export type AutoConnection = NonNullable<z.infer<typeof connectionSchema>>;

const enterpriseAnswerSchema = z.looseObject({
  enterprise: enterpriseSchema,
  auto_accepted_connection: connectionSchema,
  status: z.catch(z.nullish(onboardingStatusSchema), null),
});
export type EnterpriseStepAnswer = z.infer<typeof enterpriseAnswerSchema>;

const stepAnswerSchema = z.looseObject({ status: z.catch(z.nullish(onboardingStatusSchema), null) });

const environmentAnswerSchema = z.looseObject({
  environment: z.looseObject({ id: z.number(), uuid: z.string(), name: z.catch(z.string(), "") }),
  status: z.catch(z.nullish(onboardingStatusSchema), null),
});
export type EnvironmentStepAnswer = z.infer<typeof environmentAnswerSchema>;

const completionSchema = z.looseObject({
  requires_plan: z.catch(z.nullish(z.boolean()), null),
  legacy_plan_auto_assigned: z.catch(z.nullish(z.boolean()), null),
});
export type CompletionAnswer = z.infer<typeof completionSchema>;

export interface InviteEntry {
  email: string;
  role: string;
}

export interface EnvironmentPayload {
  name: string;
  color: string;
  photo?: string;
  pipelines: { name: string; sort: number; photo?: string; color?: string }[];
}

/** The status of one enterprise, named explicitly so a switch under way cannot mix two up. */
export async function fetchOnboardingStatus(enterpriseUuid: string): Promise<OnboardingStatus> {
  const answer = await mainApi.get("onboarding/status", { headers: { "X-Enterprise-Id": enterpriseUuid } });
  return onboardingStatusSchema.parse(answer.data);
}

/** Name and logo, as a form posted with `_method=PUT` (servers that read forms only on POST accept it). */
export async function saveEnterpriseStep(name: string, photo: File | null): Promise<EnterpriseStepAnswer> {
  const form = new FormData();
  form.append("_method", "PUT");
  if (name) form.append("name", name);
  if (photo) form.append("photo", photo);
  return enterpriseAnswerSchema.parse((await mainApi.post("onboarding/enterprise", form)).data);
}

export async function inviteMembers(invites: InviteEntry[]) {
  return stepAnswerSchema.parse((await mainApi.post("onboarding/members/invite", { invites })).data);
}

/** The server answers these with the new status itself. */
export async function skipInvites(): Promise<{ status: OnboardingStatus }> {
  return { status: onboardingStatusSchema.parse((await mainApi.post("onboarding/skip-invite", {})).data) };
}

export async function saveEnvironmentStep(payload: EnvironmentPayload): Promise<EnvironmentStepAnswer> {
  return environmentAnswerSchema.parse((await mainApi.put("onboarding/environment", payload)).data);
}

/** The plan step without choosing a plan. */
export async function continueWithoutPlan(): Promise<{ status: OnboardingStatus }> {
  return { status: onboardingStatusSchema.parse((await mainApi.post("onboarding/plan/complete", {})).data) };
}

export async function completeOnboarding(): Promise<CompletionAnswer> {
  return completionSchema.parse((await mainApi.post("onboarding/complete", {})).data);
}

/** The enterprise behind a uuid, or null while the server does not know it yet. */
export async function findEnterprise(uuid: string): Promise<{ uuid: string } | null> {
  try {
    const answer = z
      .looseObject({ enterprise: z.catch(z.nullish(z.looseObject({ uuid: z.string() })), null) })
      .parse((await mainApi.get(`/enterprise/${encodeURIComponent(uuid)}/uuid`)).data);
    return answer.enterprise ?? null;
  } catch {
    return null;
  }
}
