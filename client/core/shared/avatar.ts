const LETTER_COLOURS: Record<string, string> = {
  A: "#3B82F6",
  B: "#10B981",
  I: "#10B981",
  C: "#6366F1",
  D: "#8B5CF6",
  O: "#8B5CF6",
  E: "#F59E0B",
  J: "#F59E0B",
  F: "#EC4899",
  G: "#14B8A6",
  H: "#EF4444",
  K: "#F43F5E",
  L: "#84CC16",
  M: "#06B6D4",
  N: "#D946EF",
  P: "#0EA5E9",
  Q: "#F97316",
  R: "#60A5FA",
  S: "#4ADE80",
  T: "#818CF8",
  U: "#A78BFA",
  V: "#FBBF24",
  W: "#F472B6",
  X: "#2DD4BF",
  Y: "#FB7185",
  Z: "#34D399",
};

export const FALLBACK_LETTER_COLOUR = "#D1D5DB";

/** The avatar colour of a name's first letter (upper-cased); grey for anything else. */
export function letterColour(text: string | null | undefined): string {
  const first = (text ?? "").trim().charAt(0).toUpperCase();
  return LETTER_COLOURS[first] ?? FALLBACK_LETTER_COLOUR;
}

export interface EnterpriseLike {
  name?: unknown;
  photo?: unknown;
  profile_photo_path?: unknown;
  color?: unknown;
  color_icon_enterprise?: { letter?: unknown; color?: unknown } | null;
}

export interface Glance {
  name: string;
  letter: string;
  photo: string | null;
  color: string;
}

const text = (value: unknown): string | null =>
  typeof value === "string" && value.trim() !== "" ? value : null;

/** The enterprise's avatar: name, letter, photo and colour with their fallbacks. */
export function enterpriseGlance(enterprise: EnterpriseLike | null | undefined): Glance {
  const name = text(enterprise?.name) ?? "";
  const letter = text(enterprise?.color_icon_enterprise?.letter) ?? name.trim().charAt(0).toUpperCase();
  return {
    name,
    letter,
    photo: text(enterprise?.profile_photo_path) ?? text(enterprise?.photo),
    color: text(enterprise?.color) ?? text(enterprise?.color_icon_enterprise?.color) ?? letterColour(letter),
  };
}
