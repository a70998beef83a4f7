import { QueryClient } from "@tanstack/react-query";
import { beforeEach, describe, expect, it, vi } from "vitest";
import {
  dispatchPushEvent,
  enterprisePushHandlers,
  mergeNote,
  renameContact,
  type PushContext,
} from "./pushHandlers";

let client: QueryClient;
let ctx: PushContext;
beforeEach(() => {
  client = new QueryClient();
  ctx = {
    client,
    userId: 7,
    enterpriseId: 3,
    mergeEnterprise: vi.fn(),
    accessRemoved: vi.fn(),
    redirectPending: () => false,
  };
});

describe("enterprise.role.updated", () => {
  it.each([
    [{ user_id: 8, removed: true }, 0, undefined],
    [{ user_id: 7, removed: true }, 1, undefined],
    [{ is_deleted: true }, 1, undefined],
    [{ user_id: 8, role: "admin" }, 0, undefined],
    [{ user_id: "7", role: "admin" }, 0, "admin"],
  ])("%j → removals %i, role %s", (payload, removals, role) => {
    const handlers = enterprisePushHandlers(ctx);
    dispatchPushEvent(handlers.enterpriseUser, ".enterprise.role.updated", payload);
    expect(ctx.accessRemoved).toHaveBeenCalledTimes(removals);
    expect(client.getQueryData(["role", "3"])).toBe(role);
  });
  it("is not bound on the shared enterprise channel", () => {
    expect(enterprisePushHandlers(ctx).enterprise["enterprise.role.updated"]).toBeUndefined();
  });
  it("is ignored while a redirect is pending", () => {
    ctx.redirectPending = () => true;
    dispatchPushEvent(enterprisePushHandlers(ctx).user, "enterprise.role.updated", { removed: true });
    expect(ctx.accessRemoved).not.toHaveBeenCalled();
  });
});

describe("member role and contacts", () => {
  it("patches the member's role and the own role query for self", () => {
    client.setQueryData(
      ["enterprise-members", "3"],
      [{ user: { id: 7, role: "member" } }, { user: { id: 9, role: "member" } }],
    );
    const handlers = enterprisePushHandlers(ctx);
    dispatchPushEvent(handlers.enterprise, "enterprise.member.role.updated", { user_id: 7, role: "manager" });
    expect(client.getQueryData(["enterprise-members", "3"])).toEqual([
      { user: { id: 7, role: "manager" } },
      { user: { id: 9, role: "member" } },
    ]);
    expect(client.getQueryData(["role", "3"])).toBe("manager");
  });
  it.each([
    [{ id: 1, phone: "+55 (11) 9999-0000" }, { id: 2, name: "Novo", phone: "5511 99990000" }, "Novo"],
    [{ id: 2, phone: "" }, { id: "2", name: "Novo" }, "Novo"],
    [{ id: 1, phone: "" }, { id: 2, name: "Novo", phone: "" }, undefined],
  ])("contact %j with %j → %s", (contact, update, name) =>
    expect((renameContact(contact, update) as { name?: string }).name).toBe(name),
  );
});

describe("notes", () => {
  it("stores a non-text description as JSON text and renames the note in paged lists", () => {
    expect(mergeNote({ id: 1 }, { title: "T", description: { blocks: [] } }, 4)).toEqual({
      id: 1,
      title: "T",
      description: '{"blocks":[]}',
      version: 4,
    });
    client.setQueryData(["note", "5"], { id: 5, title: "old" });
    client.setQueryData(["notes", "3"], {
      pages: [{ notes: [{ id: 5, title: "old" }], root_notes: [{ id: 6, title: "x" }] }],
    });
    dispatchPushEvent(enterprisePushHandlers(ctx).user, "note.updated", {
      actor_id: 8,
      note_id: 5,
      content: { title: "new" },
      version: 2,
    });
    expect(client.getQueryData(["note", "5"])).toEqual({ id: 5, title: "new", version: 2 });
    expect(client.getQueryData(["notes", "3"])).toEqual({
      pages: [{ notes: [{ id: 5, title: "new" }], root_notes: [{ id: 6, title: "x" }] }],
    });
  });
  it("skips the user's own note events", () => {
    client.setQueryData(["note", "5"], { id: 5, title: "old" });
    dispatchPushEvent(enterprisePushHandlers(ctx).user, "note.updated", {
      actor_id: 7,
      note_id: 5,
      content: { title: "new" },
    });
    expect(client.getQueryData(["note", "5"])).toEqual({ id: 5, title: "old" });
  });
});

describe("dispatch", () => {
  it("accepts a leading dot and ignores unknown names and non-object payloads", () => {
    const handlers = enterprisePushHandlers(ctx);
    expect(dispatchPushEvent(handlers.enterprise, ".subscription.updated", { plan: { name: "Pro" } })).toBe(
      true,
    );
    expect(ctx.mergeEnterprise).toHaveBeenCalledWith({ plan: { name: "Pro" } });
    expect(dispatchPushEvent(handlers.enterprise, "unknown.event", {})).toBe(false);
    expect(dispatchPushEvent(handlers.enterprise, "subscription.updated", "<html>")).toBe(false);
  });
});

describe("private cards", () => {
  it("a new child card refreshes the parent's subtask list under the key the list is read with", () => {
    const handlers = enterprisePushHandlers(ctx);
    client.setQueryData(["subtask", "4"], { data: [] });
    client.setQueryData(["checklist", "4"], { data: [] });
    dispatchPushEvent(handlers.user, "private_card.child_created", { parent_card_id: 4 });
    expect(client.getQueryState(["subtask", "4"])?.isInvalidated).toBe(true);
    expect(client.getQueryState(["checklist", "4"])?.isInvalidated).toBe(true);
  });
});
