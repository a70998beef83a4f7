import { LOCAL_KEYS, readJson, writeJson } from "@/core/shared/storage";

/** The installation's memory of places: last chat per enterprise, scroll offsets and small values. */
export interface PositionMemory {
  lastChatId: Record<string, string>;
  scroll: Record<string, unknown>;
  data: Record<string, unknown>;
}

const isObject = (value: unknown): value is Record<string, unknown> =>
  typeof value === "object" && value !== null && !Array.isArray(value);

export function readPositionMemory(value: unknown): PositionMemory {
  const record = isObject(value) ? value : {};
  const lastChatId: Record<string, string> = {};
  if (isObject(record.lastChatId))
    for (const [uuid, id] of Object.entries(record.lastChatId))
      if ((typeof id === "string" && id !== "") || typeof id === "number") lastChatId[uuid] = String(id);
  return {
    lastChatId,
    scroll: isObject(record.scroll) ? { ...record.scroll } : {},
    data: isObject(record.data) ? { ...record.data } : {},
  };
}

export const positionKeys = {
  lastAccess: (enterpriseUuid: string) => `lastaccess:${enterpriseUuid}`,
  notesSearch: (enterpriseUuid: string) => `search:notes:${enterpriseUuid}`,
  sidebarScroll: (section: string, enterpriseUuid: string) => `sidebar:${section}:${enterpriseUuid}`,
};

export const loadPositionMemory = () => readPositionMemory(readJson("local", LOCAL_KEYS.lastPosition));

/** Applies a change to what is stored now and writes it back. */
export function updatePositionMemory(change: (memory: PositionMemory) => void): void {
  const memory = loadPositionMemory();
  change(memory);
  writeJson("local", LOCAL_KEYS.lastPosition, memory);
}

/** A text stored under `data`, or null. */
export function positionText(key: string): string | null {
  const value = loadPositionMemory().data[key];
  return typeof value === "string" && value !== "" ? value : null;
}
