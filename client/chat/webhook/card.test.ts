import { describe, expect, it } from "vitest";
import type { Message } from "../model/records";
import { metaLabel, metaValue, webhookView } from "./card";

const message = (content: Message["content"], system: Message["system"] = null): Message => ({
  id: 1,
  sent_at: "2026-01-01T00:00:00Z",
  content,
  system,
});

describe("metaLabel", () => {
  it.each([
    ["build_number", "Build number"],
    ["startedAt", "Started at"],
    ["git.sha-1", "Git sha 1"],
    ["__x__", "X"],
    ["HTTPStatus", "Httpstatus"],
  ])("%s → %s", (key, label) => expect(metaLabel(key)).toBe(label));
});

describe("metaValue", () => {
  it.each([
    [null, "—", false],
    [undefined, "—", false],
    [42, "42", false],
    [true, "true", false],
    ["2026-01-02T03:04:05Z", "2026-01-02T03:04:05Z", true],
    ["2026-01-02", "2026-01-02", false],
    [{ a: [1, 2] }, '{"a":[1,2]}', false],
  ])("%j → %s", (raw, value, date) => expect(metaValue(raw)).toEqual({ value, date }));

  it("cuts long values", () => {
    expect(metaValue("x".repeat(2000)).value).toHaveLength(501);
  });
});

describe("webhookView", () => {
  it("lists the fixed fields, then meta (without timestamp, title, message), then the time", () => {
    const view = webhookView(
      message({
        text: "fallback",
        webhook: {
          source: "GitHub",
          event: "push",
          type: "unknown",
          status: "success",
          title: "Deploy",
          message: null,
          meta: { build_number: 42, timestamp: "x", title: "t", message: "m", ended_at: null },
          timestamp: "2026-01-02T03:04:05Z",
          url: "https://ci.example/run/1",
        },
        webhook_id: 7,
      }),
    );
    expect(view.title).toBe("Deploy");
    expect(view.message).toBe("fallback");
    expect(view.tone).toBe("success");
    expect(view.fields.map((field) => [field.label, field.value, field.date])).toEqual([
      ["chat_webhook.source", "GitHub", false],
      ["chat_webhook.event", "push", false],
      ["Build number", "42", false],
      ["Ended at", "—", false],
      ["chat_webhook.time", "2026-01-02T03:04:05Z", true],
    ]);
    expect(view.link).toBe("https://ci.example/run/1");
    expect(view.webhookId).toBe("7");
  });

  it.each([
    ["javascript:alert(1)", null],
    ["data:text/html,<script>alert(1)</script>", null],
    ["vbscript:msgbox(1)", null],
    ["https://user:pw@evil.example/", null],
    ["  https://ok.example/a  ", "https://ok.example/a"],
  ])("a link %s is shown as %s", (url, link) => {
    expect(webhookView(message({ text: "x", webhook: { url } })).link).toBe(link);
  });

  it.each([
    ["success", "success"],
    ["error", "error"],
    ["<b>", "neutral"],
    [null, "neutral"],
  ])("status %j has tone %s", (status, tone) => {
    expect(webhookView(message({ text: "x", webhook: { status } })).tone).toBe(tone);
  });

  it("builds the card from the older system fields", () => {
    const view = webhookView(
      message({ text: "✅ **Build passed** on main" }, { webhook_source: "CI", webhook_status: "success" }),
    );
    expect(view.title).toBe("Build passed");
    expect(view.message).toBe("on main");
    expect(view.tone).toBe("success");
    expect(view.fields[0]).toMatchObject({ label: "chat_webhook.source", value: "CI" });
  });

  it("keeps at most 30 meta fields", () => {
    const meta = Object.fromEntries(Array.from({ length: 100 }, (_, i) => [`k${i}`, i]));
    expect(webhookView(message({ text: "x", webhook: { meta } })).fields).toHaveLength(30);
  });
});
