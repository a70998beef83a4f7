import { z } from "zod/mini";

/** The window's onboarding draft, kept in session storage under `onboarding_state`. */
const pipelineSchema = z.looseObject({
  name: z.catch(z.string().check(z.maxLength(120)), ""),
  color: z.catch(z.string().check(z.maxLength(32)), "azul"),
  emoji: z.catch(z.nullish(z.string().check(z.maxLength(16))), null),
});
export type DraftPipeline = z.infer<typeof pipelineSchema>;

export const draftSchema = z.looseObject({
  usageType: z.catch(z.nullable(z.enum(["individual", "business"])), null),
  phone: z.catch(z.string().check(z.maxLength(32)), ""),
  phoneVerified: z.catch(z.boolean(), false),
  enterprise: z.catch(
    z.looseObject({
      name: z.catch(z.string().check(z.maxLength(120)), ""),
      avatarPreview: z.catch(z.nullable(z.string().check(z.maxLength(4096))), null),
      uuid: z.catch(z.string().check(z.maxLength(64)), ""),
    }),
    { name: "", avatarPreview: null, uuid: "" },
  ),
  invites: z.catch(
    z
      .array(
        z.looseObject({ email: z.string().check(z.maxLength(254)), role: z.string().check(z.maxLength(16)) }),
      )
      .check(z.maxLength(50)),
    [],
  ),
  firstEnvironment: z.catch(
    z.looseObject({
      name: z.catch(z.string().check(z.maxLength(120)), ""),
      emoji: z.catch(z.nullish(z.string().check(z.maxLength(16))), null),
      color: z.catch(z.string().check(z.maxLength(32)), "azul"),
      pipelines: z.catch(z.array(pipelineSchema).check(z.maxLength(20)), []),
    }),
    { name: "", emoji: null, color: "azul", pipelines: [] },
  ),
  completedAt: z.catch(z.nullable(z.string()), null),
});
export type Draft = z.infer<typeof draftSchema>;

export function defaultDraft(pipelines: DraftPipeline[]): Draft {
  return {
    usageType: null,
    phone: "",
    phoneVerified: false,
    enterprise: { name: "", avatarPreview: null, uuid: "" },
    invites: [],
    firstEnvironment: { name: "", emoji: null, color: "azul", pipelines },
    completedAt: null,
  };
}

/** A stored draft merged over the defaults; anything unreadable gives the defaults. */
export function readDraft(stored: string | null, defaults: Draft): Draft {
  if (!stored) return defaults;
  try {
    const raw: unknown = JSON.parse(stored);
    if (!raw || typeof raw !== "object") return defaults;
    const merged = draftSchema.parse({ ...defaults, ...raw });
    if (merged.firstEnvironment.pipelines.length === 0)
      merged.firstEnvironment = {
        ...merged.firstEnvironment,
        pipelines: defaults.firstEnvironment.pipelines,
      };
    return merged;
  } catch {
    return defaults;
  }
}

/** The draft as stored: a local `blob:` preview dies with the page, so it is not kept. */
export function storedDraft(draft: Draft): string {
  const preview = draft.enterprise.avatarPreview;
  return JSON.stringify({
    ...draft,
    enterprise: { ...draft.enterprise, avatarPreview: preview?.startsWith("blob:") ? null : preview },
  });
}

export interface DraftAdjustment {
  draft: Draft;
  /** The enterprise whose pending plan choice is forgotten with the reset. */
  forgetPlanOf: string | null;
}

/**
 * Brings the draft in line with the signed-in user and the current enterprise: the user's
 * phone fills an empty one; a draft of another enterprise starts over (only when both uuids
 * are known: a draft made before the name step adopts the current enterprise instead); an
 * unnamed draft takes the enterprise's name and picture.
 */
export function adjustDraft(
  draft: Draft,
  defaults: Draft,
  input: {
    userPhone: string | null | undefined;
    enterprise: {
      uuid: string;
      name: string;
      photo?: string | null;
      profile_photo_path?: string | null;
    } | null;
  },
): DraftAdjustment {
  let next = draft;
  let forgetPlanOf: string | null = null;
  const current = input.enterprise;
  if (current && next.enterprise.uuid && next.enterprise.uuid !== current.uuid) {
    forgetPlanOf = next.enterprise.uuid;
    next = defaults;
  }
  if (current && !next.enterprise.uuid)
    next = { ...next, enterprise: { ...next.enterprise, uuid: current.uuid } };
  if (input.userPhone && !next.phone) next = { ...next, phone: input.userPhone };
  if (current && !next.enterprise.name) {
    next = {
      ...next,
      enterprise: {
        ...next.enterprise,
        name: current.name,
        avatarPreview: current.photo || current.profile_photo_path || next.enterprise.avatarPreview,
      },
    };
  }
  return { draft: next, forgetPlanOf };
}
