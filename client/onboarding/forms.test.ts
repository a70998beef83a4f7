import { describe, expect, it } from "vitest";
import { adjustDraft, defaultDraft, readDraft, storedDraft } from "./draft";
import { accentOf, checkInvite, defaultPipelines, environmentPayload, randomPaletteSlug } from "./forms";
import { dropStage, idsFor, moveStage } from "./stageOrder";

describe("invitation address", () => {
  const listed = [{ email: "ana@x.io", role: "member" }];
  it.each([
    ["bia@x.io", "ok"],
    ["  bia@x.io  ", "ok"],
    ["bia@x", "invalid"],
    ["bia x@x.io", "invalid"],
    ["@x.io", "invalid"],
    ["bia@@x.io", "invalid"],
    ["ANA@X.IO", "duplicate"],
  ] as const)("%j → %s", (email, check) => {
    expect(checkInvite(email, listed)).toBe(check);
  });
  it("a full list takes no more", () => {
    const full = Array.from({ length: 50 }, (_, i) => ({ email: `p${i}@x.io`, role: "member" }));
    expect(checkInvite("new@x.io", full)).toBe("full");
  });
});

describe("environment payload", () => {
  const t = (key: string) =>
    ({
      "onboarding.environment.pipeline_pending": "Pendente",
      "onboarding.environment.pipeline_in_progress": "Em progresso",
      "onboarding.environment.pipeline_done": "Concluído",
    })[key] ?? key;

  it("untouched stages send the three defaults, in order, with their light accents", () => {
    const draft = defaultDraft(defaultPipelines(t));
    expect(environmentPayload({ ...draft.firstEnvironment, name: " Vendas " })).toEqual({
      name: "Vendas",
      color: "#2563eb",
      pipelines: [
        { name: "Pendente", sort: 0, color: "#2563eb" },
        { name: "Em progresso", sort: 1, color: "#65a30d" },
        { name: "Concluído", sort: 2, color: "#e11d48" },
      ],
    });
  });

  it("an emoji replaces the colour; unknown colours pass as they are; blank stages are left out", () => {
    expect(
      environmentPayload({
        name: "V",
        emoji: "🚀",
        color: "#123456",
        pipelines: [
          { name: "Feito", color: "verde", emoji: "✅" },
          { name: "  ", color: "azul", emoji: null },
          { name: "Novo", color: "#abcdef", emoji: null },
        ],
      }),
    ).toEqual({
      name: "V",
      color: "#123456",
      photo: "🚀",
      pipelines: [
        { name: "Feito", sort: 0, photo: "✅" },
        { name: "Novo", sort: 1, color: "#abcdef" },
      ],
    });
  });

  it("random stage colours are palette slugs", () => {
    for (const r of [0, 0.5, 0.9999]) expect(accentOf(randomPaletteSlug(() => r))).toMatch(/^#[0-9a-f]{6}$/);
  });
});

describe("draft", () => {
  const defaults = defaultDraft([{ name: "Pendente", color: "azul", emoji: null }]);
  const acme = { uuid: "u-acme", name: "Acme", photo: null, profile_photo_path: "/p/acme.png" };

  it("a stored draft is merged over the defaults; garbage gives the defaults", () => {
    expect(readDraft(JSON.stringify({ usageType: "business" }), defaults)).toEqual({
      ...defaults,
      usageType: "business",
    });
    expect(readDraft("{", defaults)).toEqual(defaults);
    expect(readDraft(JSON.stringify({ usageType: "robot", invites: "x" }), defaults)).toEqual(defaults);
  });

  it("a local preview is not stored", () => {
    const draft = { ...defaults, enterprise: { name: "A", avatarPreview: "blob:http://x/1", uuid: "u" } };
    const stored = JSON.parse(storedDraft(draft)) as { enterprise: { avatarPreview: unknown } };
    expect(stored.enterprise.avatarPreview).toBeNull();
  });

  it.each([
    [
      "a draft from before the name step adopts the enterprise and keeps the usage type",
      { ...defaults, usageType: "business" as const },
      { usageType: "business", uuid: "u-acme", name: "Acme", preview: "/p/acme.png", forget: null },
    ],
    [
      "a draft of another enterprise starts over",
      {
        ...defaults,
        usageType: "business" as const,
        enterprise: { name: "Old", avatarPreview: null, uuid: "u-old" },
      },
      { usageType: null, uuid: "u-acme", name: "Acme", preview: "/p/acme.png", forget: "u-old" },
    ],
    [
      "a named draft keeps its name",
      { ...defaults, enterprise: { name: "Minha", avatarPreview: null, uuid: "u-acme" } },
      { usageType: null, uuid: "u-acme", name: "Minha", preview: null, forget: null },
    ],
  ])("%s", (_name, draft, expected) => {
    const { draft: next, forgetPlanOf } = adjustDraft(draft, defaults, {
      userPhone: "+5511999",
      enterprise: acme,
    });
    expect({
      usageType: next.usageType,
      uuid: next.enterprise.uuid,
      name: next.enterprise.name,
      preview: next.enterprise.avatarPreview,
      forget: forgetPlanOf,
    }).toEqual(expected);
    expect(next.phone).toBe("+5511999");
  });
});

describe("stage order", () => {
  const list = { stages: ["Pendente", "Em progresso", "Concluído"], ids: ["a", "b", "c"] };
  it.each([
    ["drop the last on the first", "c", "a", ["Concluído", "Pendente", "Em progresso"]],
    ["drop the first on the last", "a", "c", ["Em progresso", "Concluído", "Pendente"]],
    ["drop on itself", "b", "b", null],
    ["drop outside the list", "b", null, null],
    ["an id no longer listed", "z", "a", null],
  ] as const)("%s", (_, active, over, stages) => {
    const moved = dropStage(list, active, over);
    expect(moved?.stages ?? null).toEqual(stages);
    // The ids travel with their rows.
    if (moved) expect(moved.ids.map((id) => list.stages[list.ids.indexOf(id)])).toEqual(moved.stages);
  });
  it.each([
    [2, 1, ["Pendente", "Concluído", "Em progresso"]],
    [0, -1, null],
    [2, 3, null],
  ] as const)("move %i → %i", (from, to, stages) => {
    expect(moveStage(list, from, to)?.stages ?? null).toEqual(stages);
  });
  it("row ids stay while the count matches and are renewed otherwise", () => {
    expect(idsFor(list.ids, 3)).toBe(list.ids);
    const fresh = idsFor(list.ids, 2);
    expect(fresh).toHaveLength(2);
    expect(new Set([...fresh, ...list.ids]).size).toBe(5);
  });
});
