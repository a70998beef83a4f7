/** The environment edit dialog's values and the request body they make. */
import { iconEmoji, isHexColor } from "../icon/colors";
import type { EnvironmentEditBody } from "../registration/api";
import type { TreeEnvironment } from "../tree/folders";

export interface EnvironmentEditValues {
  name: string;
  color: string | null;
  emoji: string | null;
  folderId: number | null;
}

/** A photo holding "/" or "http" is an image address, not an emoji. */
const isImage = (photo: unknown) =>
  typeof photo === "string" && (photo.includes("/") || photo.includes("http"));

/** The dialog's starting values: an emoji wins over the colour, as the icon shows it. */
export function editValuesOf(environment: TreeEnvironment): EnvironmentEditValues {
  const emoji = isImage(environment.photo) ? null : iconEmoji(environment.photo);
  return {
    name: environment.name,
    emoji,
    color: emoji ? null : isHexColor(environment.color) ? environment.color : null,
    folderId: environment.folder_id ?? null,
  };
}

/** The body of `PUT /environment/<id>`; the name is trimmed and an emoji clears the colour. */
export function editBody(values: EnvironmentEditValues, enterpriseId: number): EnvironmentEditBody {
  return {
    enterprise_id: enterpriseId,
    name: values.name.trim(),
    photo: values.emoji ?? "",
    lead: true,
    color: values.emoji ? "" : (values.color ?? ""),
    folder_id: values.folderId,
  };
}
