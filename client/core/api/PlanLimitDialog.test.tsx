import { act, render, screen, within } from "@testing-library/react";
import { MemoryRouter } from "react-router";
import { afterEach, beforeAll, describe, expect, it } from "vitest";
import { startTestI18n } from "@/test/render";
import { PlanLimitDialog } from "./PlanLimitDialog";
import { planLimitStore, type PlanLimitPayload } from "./planLimit";

beforeAll(() => startTestI18n());
afterEach(() => act(() => planLimitStore.close()));

function open(payload: PlanLimitPayload, isOwner = false) {
  render(
    <MemoryRouter>
      <PlanLimitDialog isOwner={isOwner} enterpriseUuid="e-1" />
    </MemoryRouter>,
  );
  act(() => planLimitStore.open(payload));
  return screen.getByRole("dialog", { name: "Limite do plano atingido" });
}

describe("PlanLimitDialog", () => {
  it("shows the simple summary and singular labels for a count of one", () => {
    const dialog = open({ message: "m", errors: [{ key: "members", usage: 1, limit: 1 }] });
    expect(within(dialog).getByText("Uso atual: MEMBROS")).toBeInTheDocument();
    expect(within(dialog).getByText("Em uso: 1 · Máx: 1")).toBeInTheDocument();
    const sentence = within(dialog).getByText(/Seu plano permite até/);
    expect(sentence).toHaveTextContent("Seu plano permite até 1 membro e você já usa 1 membro.");
    expect(within(sentence).getAllByText(/1 membro/)[0]?.tagName).toBe("STRONG");
    expect(within(dialog).queryByRole("button", { name: "Fazer Upgrade" })).toBeNull();
  });

  it("shows the full summary, the unknown-key label and the owner's upgrade", () => {
    const dialog = open({ message: "m", errors: [{ key: "magic_beans", usage: 3, limit: 5, new: 4 }] }, true);
    expect(within(dialog).getByText("Uso atual: MAGIC BEANS")).toBeInTheDocument();
    expect(within(dialog).getByText("Em uso: 3 · Esta ação: +4 · Máx: 5")).toBeInTheDocument();
    expect(within(dialog).getByRole("button", { name: "Fazer Upgrade" })).toBeInTheDocument();
  });

  it("falls back to one block with the payload's message, never as HTML", () => {
    const dialog = open({ message: "<img src=x onerror=alert(1)>", errors: [] });
    expect(within(dialog).getByText("Limite atingido")).toBeInTheDocument();
    expect(within(dialog).getByText("<img src=x onerror=alert(1)>")).toBeInTheDocument();
    expect(dialog.querySelector("img")).toBeNull();
  });

  it.each([
    [
      { type: "storage", code: "STORAGE_OVERFLOW" },
      "Seu armazenamento está prestes a ser bloqueado por uso excessivo.",
    ],
    [{ type: "feature", key: "webhooks" }, "webhooks"],
    [{ type: "other" }, "Você atingiu um limite de deste recurso do seu plano atual."],
  ])("block %j", (entry, text) => {
    const dialog = open({ message: "m", errors: [entry] });
    expect(within(dialog).getByText(text)).toBeInTheDocument();
  });
});
