/** Zones offered where the platform lists none. */
export const FALLBACK_ZONES = [
  "America/Sao_Paulo",
  "America/New_York",
  "America/Los_Angeles",
  "Europe/London",
  "Europe/Lisbon",
  "Europe/Paris",
  "Asia/Tokyo",
  "Australia/Sydney",
  "UTC",
];

export const DEFAULT_ZONE = "America/Sao_Paulo";

export interface ZoneOption {
  id: string;
  /** The last part of the id, underscores as spaces ("Sao Paulo"). */
  label: string;
  /** The first part of the id ("America"); empty for a one-part id. */
  region: string;
  /** "UTC±HH:MM". */
  offset: string;
  /** The offset in minutes east of UTC, for sorting. */
  minutes: number;
  /** Lower-cased id, label, region and offset, underscores as spaces. */
  search: string;
}

/**
 * "GMT-3" → "UTC-03:00", "GMT+5:30" → "UTC+05:30"; "GMT", "UTC" or anything unreadable →
 * "UTC+00:00". Returns the label and the offset in minutes.
 */
export function offsetFromShortName(name: string | undefined): { label: string; minutes: number } {
  const match = /^(?:GMT|UTC)([+-])(\d{1,2})(?::?(\d{2}))?$/.exec(name?.trim() ?? "");
  if (!match) return { label: "UTC+00:00", minutes: 0 };
  const [, sign = "+", hours = "0", mins = "0"] = match;
  const minutes = (Number(hours) * 60 + Number(mins)) * (sign === "-" ? -1 : 1);
  return { label: `UTC${sign}${hours.padStart(2, "0")}:${mins.padStart(2, "0")}`, minutes };
}

/** The platform's short offset name of a zone at a moment ("GMT-3"), or undefined. */
export function shortOffsetName(zone: string, at: Date): string | undefined {
  try {
    return new Intl.DateTimeFormat("en-US", { timeZone: zone, timeZoneName: "shortOffset" })
      .formatToParts(at)
      .find((part) => part.type === "timeZoneName")?.value;
  } catch {
    return undefined;
  }
}

export function zoneOption(id: string, shortName: string | undefined): ZoneOption {
  const parts = id.split("/");
  const spaced = (text: string) => text.replace(/_/g, " ");
  const label = spaced(parts[parts.length - 1] ?? id);
  const region = parts.length > 1 ? spaced(parts[0] ?? "") : "";
  const { label: offset, minutes } = offsetFromShortName(shortName);
  const search = [id, label, region, offset].join(" ").replace(/_/g, " ").toLowerCase();
  return { id, label, region, offset, minutes, search };
}

/** The options sorted by offset, then label. */
export function sortZones(options: ZoneOption[]): ZoneOption[] {
  return [...options].sort((a, b) => a.minutes - b.minutes || a.label.localeCompare(b.label, "en"));
}

function platformZones(): string[] {
  try {
    const list = Intl.supportedValuesOf("timeZone");
    return list.length > 0 ? list : FALLBACK_ZONES;
  } catch {
    return FALLBACK_ZONES;
  }
}

let cached: ZoneOption[] | null = null;

/** Every zone of the platform with its current offset, sorted; computed once per page life. */
export function allZones(): ZoneOption[] {
  if (cached) return cached;
  const now = new Date();
  const ids = [...platformZones()];
  // UTC is offered even where the platform lists only the regional zones
  if (!ids.includes("UTC")) ids.push("UTC");
  cached = sortZones(ids.map((id) => zoneOption(id, shortOffsetName(id, now))));
  return cached;
}

/** The options whose search text holds the query (lower-cased, underscores as spaces). */
export function filterZones(options: ZoneOption[], query: string): ZoneOption[] {
  const needle = query.trim().replace(/_/g, " ").toLowerCase();
  return needle === "" ? options : options.filter((option) => option.search.includes(needle));
}
