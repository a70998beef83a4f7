/** Request paths built from data: every segment encoded, uuids tested strictly, ids positive. */
import { isCardUuid } from "../model/card";

export class InvalidPathValue extends Error {
  override readonly name = "InvalidPathValue";
}

type Segment = string | number | Uuid | Id;

class Uuid {
  constructor(readonly value: string) {}
}
class Id {
  constructor(readonly value: number) {}
}

/** A uuid segment: refused unless it is a strict uuid. */
export function uuid(value: unknown): Uuid {
  const text = typeof value === "string" ? value.trim() : "";
  if (!isCardUuid(text)) throw new InvalidPathValue(`not a uuid: ${String(value)}`);
  return new Uuid(text);
}

/** An id segment: refused unless it is a positive integer. */
export function id(value: unknown): Id {
  const n = typeof value === "string" && value.trim() !== "" ? Number(value) : value;
  if (typeof n !== "number" || !Number.isInteger(n) || n <= 0)
    throw new InvalidPathValue(`not an id: ${String(value)}`);
  return new Id(n);
}

/** A uuid or a positive id (routes that take either). */
export function idOrUuid(value: unknown): Uuid | Id {
  return typeof value === "string" && value.includes("-") ? uuid(value) : id(value);
}

function segment(value: Segment): string {
  if (value instanceof Uuid || value instanceof Id) return encodeURIComponent(String(value.value));
  const text = String(value).trim();
  if (text === "" || text === "undefined" || text === "null")
    throw new InvalidPathValue("empty path segment");
  return encodeURIComponent(text);
}

/** Tagged template: `apiPath\`/card/${id(x)}/subtask\`` with every value encoded. */
export function apiPath(strings: TemplateStringsArray, ...values: Segment[]): string {
  let out = strings[0] ?? "";
  values.forEach((value, index) => {
    out += segment(value) + (strings[index + 1] ?? "");
  });
  return out;
}
