import { z } from "zod/mini";
import { mainApi } from "@/core/api/instances";
import { buildPath } from "@/core/shared/paths";

const text = z.catch(z.nullish(z.string()), null);

/** An enterprise as the workspace list shows it; fields the screen does not read are kept. */
export const workspaceSchema = z.looseObject({
  id: z.number(),
  uuid: z.string(),
  name: z.catch(z.string(), ""),
  photo: text,
  profile_photo_path: text,
  color: text,
  role: text,
  plan: z.catch(z.nullish(z.looseObject({ name: text })), null),
  deleted_at: text,
  restore_until: text,
});
export type Workspace = z.infer<typeof workspaceSchema>;

const inviteEnterpriseSchema = z.looseObject({
  name: z.catch(z.string(), ""),
  photo: text,
  profile_photo_path: text,
  color: text,
});

/** An invitation to join an enterprise. */
export const joinInviteSchema = z.looseObject({
  uuid: z.string(),
  role: text,
  enterprise: inviteEnterpriseSchema,
  invited_by: z.catch(z.nullish(z.looseObject({ name: text })), null),
});
export type JoinInvite = z.infer<typeof joinInviteSchema>;

/** An invitation to connect two enterprises. */
export const connectionInviteSchema = z.looseObject({
  uuid: z.string(),
  enterprise: z.catch(z.nullish(inviteEnterpriseSchema), null),
  sender_enterprise: z.catch(z.nullish(inviteEnterpriseSchema), null),
  invited_by: z.catch(z.nullish(z.looseObject({ name: text })), null),
  sent_by: z.catch(z.nullish(z.looseObject({ name: text })), null),
});
export type ConnectionInvite = z.infer<typeof connectionInviteSchema>;

/** A list as the overview sends it: numbered pages, or a plain list (one page holding all). */
export interface Paged<T> {
  current_page: number;
  last_page: number;
  total: number;
  data: T[];
  paged: boolean;
}

/** Reads a list in either form, dropping entries that do not fit the record's shape. */
function paged<T extends z.ZodMiniType>(item: T) {
  const entries = z.pipe(
    z.array(z.unknown()),
    z.transform((list) =>
      list.flatMap((entry) => {
        const parsed = item.safeParse(entry);
        return parsed.success ? [parsed.data] : [];
      }),
    ),
  );
  const numbered = z.looseObject({
    current_page: z.catch(z.coerce.number().check(z.int()).check(z.minimum(1)), 1),
    last_page: z.catch(z.coerce.number().check(z.int()).check(z.minimum(1)), 1),
    total: z.optional(z.coerce.number().check(z.int()).check(z.minimum(0))),
    data: z.catch(entries, []),
  });
  return z.catch(
    z.pipe(
      z.nullish(z.union([numbered, entries])),
      z.transform((value): Paged<z.infer<T>> => {
        if (!value) return { current_page: 1, last_page: 1, total: 0, data: [], paged: false };
        if (Array.isArray(value))
          return { current_page: 1, last_page: 1, total: value.length, data: value, paged: false };
        return {
          current_page: value.current_page,
          last_page: value.last_page,
          total: value.total ?? value.data.length,
          data: value.data,
          paged: true,
        };
      }),
    ),
    { current_page: 1, last_page: 1, total: 0, data: [], paged: false },
  );
}

export const overviewSchema = z.looseObject({
  enterprises: paged(workspaceSchema),
  enterprises_pending: paged(workspaceSchema),
  enterprises_to_restore: paged(workspaceSchema),
  pending_invites: paged(joinInviteSchema),
  connection_invites: paged(connectionInviteSchema),
});
export type Overview = z.infer<typeof overviewSchema>;

/** The five search terms, one per section. */
export interface SearchTerms {
  active: string;
  pending: string;
  restore: string;
  invites: string;
  connections: string;
}

export const EMPTY_TERMS: SearchTerms = {
  active: "",
  pending: "",
  restore: "",
  invites: "",
  connections: "",
};

/** The query parameters of one overview page: `page` and the non-empty search terms. */
export function overviewParams(page: number, terms: SearchTerms): Record<string, string | number> {
  const params: Record<string, string | number> = { page };
  const names: [keyof SearchTerms, string][] = [
    ["active", "search_active"],
    ["pending", "search_pending"],
    ["restore", "search_restore"],
    ["invites", "search_invites"],
    ["connections", "search_connections"],
  ];
  for (const [key, name] of names) {
    const term = terms[key].trim();
    if (term) params[name] = term;
  }
  return params;
}

export async function fetchOverview(page: number, terms: SearchTerms): Promise<Overview> {
  const answer = await mainApi.get("/users/all-enterprises", {
    params: overviewParams(page, terms),
    withCredentials: true,
  });
  return z.looseObject({ data: overviewSchema }).parse(answer.data).data;
}

// The invitation calls are not about any enterprise of the window: their scope headers go empty.
const noScope = { headers: { "X-Enterprise-Id": "", "X-Environment-Id": "" } };

export async function acceptInvite(uuid: string): Promise<void> {
  await mainApi.post(buildPath("/enterprise/accept-invite-by-uuid/:uuid", { uuid }), {}, noScope);
}

export async function rejectInvite(uuid: string): Promise<void> {
  await mainApi.post(buildPath("/users/reject-invite/:uuid", { uuid }), {}, noScope);
}

export async function deleteEnterprise(id: number): Promise<void> {
  await mainApi.delete(buildPath("/enterprise/:id", { id }));
}

const pipelinePreviewSchema = z.looseObject({
  id: z.catch(z.number(), 0),
  name: z.catch(z.string(), ""),
  color: text,
  cards: z.catch(z.coerce.number().check(z.int()).check(z.minimum(0)), 0),
});

export const restorePreviewSchema = z.looseObject({
  enterprise: z.looseObject({
    name: z.catch(z.string(), ""),
    photo: text,
    profile_photo_path: text,
    color: text,
    created_at: text,
    deleted_at: text,
  }),
  environment_list: z.catch(
    z.array(
      z.looseObject({
        name: z.catch(z.string(), ""),
        photo: text,
        color: text,
        pipelines: z.catch(z.array(pipelinePreviewSchema), []),
      }),
    ),
    [],
  ),
});
export type RestorePreview = z.infer<typeof restorePreviewSchema>;

export async function fetchRestorePreview(uuid: string): Promise<RestorePreview> {
  const answer = await mainApi.get("/enterprise/restore-preview-info", { params: { uuid } });
  return z.looseObject({ data: restorePreviewSchema }).parse(answer.data).data;
}

export async function confirmRestore(uuid: string, token: string): Promise<Workspace | null> {
  const answer = await mainApi.post(buildPath("/enterprise/:uuid/restore-confirmed", { uuid }), { token });
  const parsed = z.looseObject({ enterprise: workspaceSchema }).safeParse(answer.data);
  return parsed.success ? parsed.data.enterprise : null;
}
