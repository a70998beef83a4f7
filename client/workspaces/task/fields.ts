/**
 * The panel's field rules: which fields show in the details, how a visibility switch flips a
 * field's view option, and the contact fields (e-mail, phone and its WhatsApp link).
 */
import { environmentOption } from "../board/fieldVisibility";
import type { Environment } from "../model/records";

/** The switches of the panel's field-visibility menu: the environment key and the label key. */
export const PANEL_FIELDS = [
  { key: "email", label: "e_mail" },
  { key: "phone", label: "phone_number" },
  { key: "description", label: "information_text" },
  { key: "priority", label: "priority_text" },
  { key: "due_date", label: "due_date" },
  { key: "created_at", label: "created_at_text" },
  { key: "status_changed_at", label: "last_updated" },
  { key: "date_conclusion", label: "conclusion_text" },
  { key: "labels", label: "labels_text" },
  { key: "responsables", label: "responsibles_text" },
] as const;

export type PanelField = (typeof PANEL_FIELDS)[number]["key"];

/** A field shows in the details when its view option is BOTH or DETAIL. */
export const shownInDetail = (option: string | null | undefined) => {
  const value = (option ?? "").toUpperCase();
  return value === "BOTH" || value === "DETAIL";
};

/** The option a switch sets: BOTH ↔ CARD, DETAIL ↔ NONE, anything else becomes BOTH. */
export function toggledOption(option: string | null | undefined): string {
  switch ((option ?? "").toUpperCase()) {
    case "BOTH":
      return "CARD";
    case "CARD":
      return "BOTH";
    case "DETAIL":
      return "NONE";
    case "NONE":
      return "DETAIL";
    default:
      return "BOTH";
  }
}

/**
 * A field's view option for the panel: a custom field (`input_<id>`) from the environment's
 * custom fields, a native one through the board's key mapping. No environment (a private
 * task): every field reads BOTH.
 */
export function panelFieldOption(environment: Environment | null | undefined, key: string): string {
  if (!environment) return "BOTH";
  if (key.startsWith("input_")) {
    const custom = environment.fields?.custom_fields?.find((field) => field.key === key);
    return (custom?.view_option ?? "BOTH").toUpperCase() || "BOTH";
  }
  return environmentOption(environment as Parameters<typeof environmentOption>[0], key);
}

/**
 * Whether a field row shows: its option lets it into the details, and either the environment
 * does not hide empty fields or the card has a value for it.
 */
export function fieldRowShown(option: string, hideEmpty: boolean, hasValue: boolean): boolean {
  return shownInDetail(option) && (!hideEmpty || hasValue);
}

/** The digits of a phone as typed. */
export const phoneDigits = (text: string) => text.replace(/\D/g, "");

/** A phone is saved when it has no digits (cleared) or at least ten. */
export function phoneSavable(text: string): boolean {
  const count = phoneDigits(text).length;
  return count === 0 || (count >= 10 && count <= 15);
}

/** The click-to-chat link of a phone of at least ten digits, else null. */
export function whatsappLink(base: string, phone: string | null | undefined): string | null {
  const digits = phoneDigits(phone ?? "");
  if (digits.length < 10 || digits.length > 15) return null;
  if (!/^https:\/\/[^\s"'<>]+$/i.test(base)) return null;
  return `${base.endsWith("/") ? base : `${base}/`}${digits}`;
}

/** A plausible e-mail: the same check the server makes (one "@", a dot in the domain, no spaces). */
export function plausibleEmail(text: string): boolean {
  const value = text.trim();
  if (value === "") return true;
  if (value.length > 254 || /[\s<>"]/.test(value)) return false;
  const at = value.indexOf("@");
  if (at <= 0 || value.indexOf("@", at + 1) >= 0) return false;
  const domain = value.slice(at + 1);
  const dot = domain.indexOf(".");
  return dot > 0 && !domain.endsWith(".");
}
