/**
 * The requests of environment and folder registration. Failures keep the transport error
 * (`ApiError`), so callers can read the server's `code` as well as its message.
 */
import { envelopeOf, errorMessage, statusOf } from "@/core/api/errors";
import { mainApi } from "@/core/api/instances";
import { apiPath, id } from "../api/path";

export interface NewEnvironmentBody {
  name: string;
  user_id: number;
  enterprise_id: number;
  permission: "public" | "private";
  photo: string;
  folder_id: number | null;
  lead: true;
  color: string;
  old_environment_id?: number;
}

export interface NewPipelineBody {
  name: string;
  enterprise_id: number;
  environment_id: number;
  color: string;
  hide: 0;
  photo: string;
}

export interface NewFolderBody {
  name: string;
  parent_id: number | null;
  enterprise_id: number;
  emoji: string;
  color: string | null;
}

/** `PUT /environment/<id>`: the edit dialog's fields; `lead` is always true. */
export interface EnvironmentEditBody {
  enterprise_id: number;
  name: string;
  photo: string;
  lead: true;
  color: string;
  folder_id: number | null;
}

export const registrationApi = {
  createEnvironment: async (body: NewEnvironmentBody) =>
    (await mainApi.post("/environment", body, { withCredentials: true })).data,
  createPipeline: async (body: NewPipelineBody) => (await mainApi.post("/pipeline", body)).data,
  addUserView: async (body: { all_view_id: "1"; user_id: number; environment_id: number }) =>
    (await mainApi.post("/view-pipeline-user", body)).data,
  createFolder: async (body: NewFolderBody) => (await mainApi.post("/folder", body)).data,
  updateEnvironment: async (environmentId: number, body: EnvironmentEditBody) =>
    (await mainApi.put(apiPath`/environment/${id(environmentId)}`, body)).data,
  deleteEnvironment: async (environmentId: number) =>
    (await mainApi.delete(apiPath`/environment/${id(environmentId)}`)).data,
};

export type RegistrationApi = typeof registrationApi;

/** The server's refusal to delete an enterprise's last active environment. */
export const LAST_ENVIRONMENT_CODE = "last_environment";

/** True only for the distinct "last environment" refusal, not for any other 403. */
export function isLastEnvironmentRefusal(error: unknown): boolean {
  return statusOf(error) === 403 && envelopeOf(error)?.code === LAST_ENVIRONMENT_CODE;
}

/** The text to show for a failed request: the server's message, else the fallback. */
export const failureText = (error: unknown, fallback: string) => errorMessage(error, fallback);
