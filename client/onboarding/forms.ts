/** The rules of the invitation and first-environment steps. */
import type { Draft, DraftPipeline } from "./draft";
import type { EnvironmentPayload, InviteEntry } from "./api";

const EMAIL = /^[^\s@]+@[^\s@]+\.[^\s@]+$/;
export const INVITE_ROLES = ["member", "manager", "admin"] as const;
export const MAX_INVITES = 50;
export const MAX_STAGES = 20;
export const NAME_LIMIT = 120;

export type InviteCheck = "ok" | "invalid" | "duplicate" | "full";

export function checkInvite(email: string, invites: InviteEntry[]): InviteCheck {
  const address = email.trim();
  if (!EMAIL.test(address) || address.length > 254) return "invalid";
  if (invites.some((invite) => invite.email.toLowerCase() === address.toLowerCase())) return "duplicate";
  if (invites.length >= MAX_INVITES) return "full";
  return "ok";
}

/** The environment palette: slug → light background and light accent. */
export const PALETTE: readonly { slug: string; bg: string; accent: string }[] = [
  { slug: "roxo", bg: "#c4b5fd", accent: "#7c3aed" },
  { slug: "violeta", bg: "#d8b4fe", accent: "#9333ea" },
  { slug: "azul", bg: "#bfdbfe", accent: "#2563eb" },
  { slug: "cau", bg: "#bae6fd", accent: "#0284c7" },
  { slug: "ciano", bg: "#a5f3fc", accent: "#0891b2" },
  { slug: "verde-agua", bg: "#99f6e4", accent: "#0d9488" },
  { slug: "verde", bg: "#bbf7d0", accent: "#16a34a" },
  { slug: "lima", bg: "#d9f99d", accent: "#65a30d" },
  { slug: "amarelo", bg: "#fef08a", accent: "#ca8a04" },
  { slug: "ambar", bg: "#fde68a", accent: "#d97706" },
  { slug: "laranja", bg: "#fed7aa", accent: "#ea580c" },
  { slug: "vermelho", bg: "#fecaca", accent: "#dc2626" },
  { slug: "rosa", bg: "#fbcfe8", accent: "#db2777" },
  { slug: "fucsia", bg: "#f5d0fe", accent: "#c026d3" },
  { slug: "indigo", bg: "#c7d2fe", accent: "#4f46e5" },
  { slug: "coral", bg: "#fda4af", accent: "#e11d48" },
  { slug: "slate", bg: "#cbd5e1", accent: "#475569" },
  { slug: "cinza", bg: "#d1d5db", accent: "#4b5563" },
  { slug: "zinco", bg: "#d4d4d8", accent: "#52525b" },
  { slug: "grafite", bg: "#d6d3d1", accent: "#57534e" },
];

/** A palette slug's light accent, or the value itself when it is not a slug. */
export function accentOf(color: string): string {
  return PALETTE.find((entry) => entry.slug === color)?.accent ?? color;
}

export function randomPaletteSlug(random: () => number = Math.random): string {
  return PALETTE[Math.min(PALETTE.length - 1, Math.floor(random() * PALETTE.length))]?.slug ?? "azul";
}

/** The three stages a first board starts with. */
export function defaultPipelines(t: (key: string) => string): DraftPipeline[] {
  return [
    { name: t("onboarding.environment.pipeline_pending"), color: "azul", emoji: null },
    { name: t("onboarding.environment.pipeline_in_progress"), color: "lima", emoji: null },
    { name: t("onboarding.environment.pipeline_done"), color: "coral", emoji: null },
  ];
}

/** The body of the environment step: the stages as shown, in order, each with emoji or colour. */
export function environmentPayload(environment: Draft["firstEnvironment"]): EnvironmentPayload {
  return {
    name: environment.name.trim(),
    color: accentOf(environment.color),
    ...(environment.emoji ? { photo: environment.emoji } : {}),
    pipelines: environment.pipelines
      .map((stage) => ({ ...stage, name: stage.name.trim() }))
      .filter((stage) => stage.name !== "")
      .map((stage, sort) =>
        stage.emoji
          ? { name: stage.name, sort, photo: stage.emoji }
          : { name: stage.name, sort, color: accentOf(stage.color) },
      ),
  };
}
