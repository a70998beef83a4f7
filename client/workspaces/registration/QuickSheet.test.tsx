import { QueryClient, QueryClientProvider } from "@tanstack/react-query";
import { render, screen, waitFor, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import { clientEnvironment } from "@/core/api/client";
import { setFailureReporter } from "@/core/api/report";
import { startTestI18n } from "@/test/render";
import { QuickSheet } from "./QuickSheet";

const sent: { path: string; body: Record<string, unknown> }[] = [];
/** The request to refuse once, by path and name. */
let refuse: { path: string; name?: string } | null = null;

beforeAll(() => startTestI18n("pt-BR"));
beforeEach(() => {
  sent.length = 0;
  refuse = null;
  clientEnvironment.token = () => "tok";
  clientEnvironment.routePath = () => "/";
  setFailureReporter(() => undefined);
  vi.spyOn(console, "error").mockImplementation(() => undefined);
  vi.stubGlobal("fetch", (url: string, init: RequestInit) => {
    const path = new URL(url).pathname.replace(/^\/api/, "");
    const body = init.body ? (JSON.parse(init.body as string) as Record<string, unknown>) : {};
    sent.push({ path, body });
    if (refuse && refuse.path === path && (refuse.name === undefined || refuse.name === body.name)) {
      refuse = null;
      return Promise.resolve(
        new Response(JSON.stringify({ message: "Recusado", errors: { name: ["O campo é obrigatório."] } }), {
          status: 422,
        }),
      );
    }
    const answer =
      path === "/environment"
        ? { environment: { id: 42, uuid: "3f2504e0-4f89-41d3-9a0c-0305e82c3301" } }
        : {};
    return Promise.resolve(new Response(JSON.stringify(answer), { status: 200 }));
  });
});
afterEach(() => {
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
});

function show() {
  const onOpenChange = vi.fn();
  const client = new QueryClient();
  const invalidated = vi.spyOn(client, "invalidateQueries");
  render(
    <QueryClientProvider client={client}>
      <QuickSheet open onOpenChange={onOpenChange} enterpriseId={3} userId={7} />
    </QueryClientProvider>,
  );
  return { onOpenChange, invalidated, sheet: within(screen.getByRole("dialog")) };
}

const paths = () => sent.map((s) => s.path);

describe("quick creation sheet", () => {
  it("a failed column keeps the sheet open with its inputs; saving again creates only what is missing", async () => {
    const user = userEvent.setup();
    const { onOpenChange, invalidated, sheet } = show();
    await user.type(sheet.getByLabelText("Nome do ambiente"), "Entregas");
    refuse = { path: "/pipeline", name: "Em andamento" };
    await user.click(sheet.getByRole("button", { name: "Salvar" }));
    expect(
      await sheet.findByText(/A coluna "Em andamento" não pôde ser criada: Recusado/),
    ).toBeInTheDocument();
    expect(onOpenChange).not.toHaveBeenCalled();
    expect(sheet.getByLabelText("Nome do ambiente")).toHaveValue("Entregas");
    expect(sheet.getByLabelText("Nome do ambiente")).toBeDisabled();
    expect(paths()).toEqual(["/environment", "/pipeline", "/pipeline"]);

    await user.click(sheet.getByRole("button", { name: "Salvar" }));
    await waitFor(() => expect(onOpenChange).toHaveBeenCalledWith(false));
    expect(paths()).toEqual(["/environment", "/pipeline", "/pipeline", "/pipeline", "/pipeline"]);
    expect(sent.filter((s) => s.path === "/pipeline").map((s) => s.body.name)).toEqual([
      "Pendente",
      "Em andamento",
      "Em andamento",
      "Entregue",
    ]);
    const keys = invalidated.mock.calls.map(([filters]) => filters?.queryKey?.[0]);
    expect(keys).toEqual(expect.arrayContaining(["folders", "environments"]));
  }, 15_000); // many typed keys: slow on a busy machine

  it("a refused environment shows the server's reason and nothing else is sent", async () => {
    const user = userEvent.setup();
    const { onOpenChange, sheet } = show();
    refuse = { path: "/environment" };
    await user.click(sheet.getByRole("button", { name: "Salvar" }));
    expect(await sheet.findByText("Recusado")).toBeInTheDocument();
    expect(paths()).toEqual(["/environment"]);
    expect(onOpenChange).not.toHaveBeenCalled();
    expect(sheet.getByLabelText("Nome do ambiente")).toBeEnabled();
  });

  it("a column without a name is pointed out and nothing is sent; columns can be added and removed", async () => {
    const user = userEvent.setup();
    const { sheet } = show();
    await user.click(sheet.getByRole("button", { name: 'Remover "Entregue"' }));
    await user.click(sheet.getByRole("button", { name: "Adicionar coluna" }));
    expect(
      sheet
        .getAllByRole("textbox", { name: /^Coluna \d$/ })
        .map((input) => (input as HTMLInputElement).value),
    ).toEqual(["Pendente", "Em andamento", ""]);
    await user.click(sheet.getByRole("button", { name: "Salvar" }));
    expect(sheet.getByRole("alert")).toHaveTextContent("Informe o nome da coluna.");
    expect(sent).toEqual([]);
  });
});
