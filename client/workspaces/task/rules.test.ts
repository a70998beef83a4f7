import { describe, expect, it } from "vitest";
import {
  checkAssigneeLimit,
  finishBody,
  labelOnEnter,
  localStamp,
  pendingPreview,
  pendingRefusal,
} from "./rules";

describe("status and pending items", () => {
  const now = new Date(2026, 0, 2, 9, 5, 7);
  it.each([
    ["pending clears both dates", "pending", null, null],
    ["in progress sets progress", "in_progress", null, "2026-01-02 09:05:07"],
    ["completed sets the conclusion", "completed", "2026-01-02 09:05:07", null],
  ] as const)("%s", (_, status, conclusion, progress) => {
    expect(finishBody(7, status, now)).toEqual({ card_id: 7, date_conclusion: conclusion, progress });
  });

  it("reads a refusal with its lists and previews three of each", () => {
    const entry = (id: number) => ({ id, title: `t${id}`, depth: 1 });
    const body = {
      error: "pending_items",
      pending: {
        subtasks: [1, 2, 3, 4, 5].map(entry),
        checklist: [entry(9)],
        totals: { subtasks: 5, checklist: 1 },
      },
    };
    const pending = pendingRefusal(body);
    expect(pending).not.toBeNull();
    const preview = pendingPreview(pending!);
    expect(preview.subtasks.map((s) => s.id)).toEqual([1, 2, 3]);
    expect(preview.moreSubtasks).toBe(2);
    expect(preview.checklist).toHaveLength(1);
    expect(preview.moreChecklist).toBe(0);
  });

  it.each([
    ["another error", { error: "other", pending: {} }],
    ["a message only", { message: "Erro" }],
    ["nothing", null],
  ])("is no refusal for %s", (_, body) => {
    expect(pendingRefusal(body)).toBeNull();
  });

  it("stamps local time", () => {
    expect(localStamp(new Date(2026, 11, 31, 23, 59, 0))).toBe("2026-12-31 23:59:00");
  });
});

describe("assignee limit", () => {
  it.each([
    ["unlimited", { usage: 40, limit: null }, 1, null],
    ["below the limit", { usage: 2, limit: 3 }, 1, null],
    [
      "reaching the limit",
      { usage: 3, limit: 3 },
      1,
      { type: "limit", key: "task_assignees", usage: 3, limit: 3, new: 1 },
    ],
    [
      "creating with too many",
      { usage: 0, limit: 2 },
      3,
      { type: "limit", key: "task_assignees", usage: 0, limit: 2, new: 3 },
    ],
    ["creating with exactly the limit", { usage: 0, limit: 2 }, 2, null],
  ])("%s", (_, limit, adding, expected) => {
    expect(checkAssigneeLimit(limit, adding)).toEqual(expected);
  });
});

describe("label on Enter", () => {
  const labels = [
    { id: 1, name: "Bug" },
    { id: 2, name: "Bugfix later" },
  ];
  it.each([
    ["applies the exact name in another case", "bug", { kind: "apply", label: labels[0] }],
    ["creates a name no label has, even when one contains it", "Bu", { kind: "create", name: "Bu" }],
    ["creates a new name", " Design ", { kind: "create", name: "Design" }],
    ["does nothing for blanks", "  ", null],
  ])("%s", (_, typed, expected) => {
    expect(labelOnEnter(labels, typed)).toEqual(expected);
  });
});
