import { describe, expect, it } from "vitest";
import { readPreferenceChange } from "./preferencePush";

const desktop = "Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/605.1.15";
const tablet = "Mozilla/5.0 (iPad; CPU OS 17_0 like Mac OS X) AppleWebKit/605.1.15 Mobile";

describe("user.preference.updated", () => {
  it.each([
    [{ type: "theme", value: "dark" }, desktop, { type: "theme", value: "dark" }],
    [{ data: { type: "theme", value: "system" } }, desktop, { type: "theme", value: "system" }],
    [{ type: "theme", value: "dark" }, tablet, null],
    [{ type: "theme", value: "sepia" }, desktop, null],
    [{ type: "language", value: "pt_BR" }, desktop, { type: "language", value: "pt-BR" }],
    [{ type: "language", value: "en" }, tablet, { type: "language", value: "en" }],
    [{ type: "language", value: "../x" }, desktop, null],
    [{ type: "font", value: "big" }, desktop, null],
    [null, desktop, null],
  ])("%j on %s", (payload, agent, expected) => {
    expect(readPreferenceChange(payload, agent)).toEqual(expected);
  });
});
