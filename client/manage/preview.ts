import { format, isValid, parseISO } from "date-fns";
import type { RestorePreview } from "./api";

/** The numbers a restore preview shows: environments, stages and items. */
export function previewTotals(preview: RestorePreview): { environments: number; stages: number; items: number } {
  let stages = 0;
  let items = 0;
  for (const environment of preview.environment_list) {
    stages += environment.pipelines.length;
    for (const pipeline of environment.pipelines) items += pipeline.cards;
  }
  return { environments: preview.environment_list.length, stages, items };
}

/** A server date ("yyyy-MM-dd HH:mm:ss" in UTC, or ISO) as "dd/MM/yyyy" in local time; "—" when missing or unreadable. */
export function previewDate(value: string | null | undefined): string {
  if (!value) return "—";
  const iso = /^\d{4}-\d{2}-\d{2} \d{2}:\d{2}(:\d{2})?$/.test(value) ? `${value.replace(" ", "T")}Z` : value;
  const date = parseISO(iso);
  return isValid(date) ? format(date, "dd/MM/yyyy") : "—";
}
