import { QueryClient, QueryClientProvider } from "@tanstack/react-query";
import { render, screen, waitFor } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { MemoryRouter, Route, Routes, useLocation } from "react-router";
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import { clientEnvironment } from "@/core/api/client";
import { setFailureReporter } from "@/core/api/report";
import { startTestI18n } from "@/test/render";
import type { FolderNode, FolderTree } from "../tree/folders";
import { RegistrationDialog } from "./RegistrationDialog";
import type { RegistrationRequest } from "./openRegistration";

const folder = (id: number, name: string, children: FolderNode[] = []): FolderNode => ({
  id,
  name,
  emoji: null,
  color: null,
  parent_id: null,
  environments: [],
  children,
});
const TREE: FolderTree = {
  folders: [folder(1, "Comercial", [folder(2, "Negociação")])],
  environments: [],
  favorite_environments: [],
  sidebar_style: {},
};

vi.mock("../tree/folders", async (importOriginal) => ({
  ...(await importOriginal<typeof import("../tree/folders")>()),
  useFolders: () => ({ data: TREE }),
}));

const ENV_UUID = "3f2504e0-4f89-41d3-9a0c-0305e82c3301";
const sent: { path: string; body: Record<string, unknown> }[] = [];
let failSecondColumnOnce = false;

beforeAll(() => startTestI18n("pt-BR"));
beforeEach(() => {
  sent.length = 0;
  failSecondColumnOnce = false;
  clientEnvironment.token = () => "tok";
  clientEnvironment.routePath = () => "/";
  setFailureReporter(() => undefined);
  vi.spyOn(console, "error").mockImplementation(() => undefined);
  vi.stubGlobal("fetch", (url: string, init: RequestInit) => {
    const path = new URL(url).pathname.replace(/^\/api/, "");
    const body = init.body ? (JSON.parse(init.body as string) as Record<string, unknown>) : {};
    sent.push({ path, body });
    const pipelines = sent.filter((s) => s.path === "/pipeline").length;
    if (path === "/pipeline" && pipelines === 2 && failSecondColumnOnce) {
      failSecondColumnOnce = false;
      return Promise.resolve(new Response(JSON.stringify({ message: "Coluna recusada" }), { status: 500 }));
    }
    const answer = path === "/environment" ? { environment: { id: 42, uuid: ENV_UUID } } : {};
    return Promise.resolve(new Response(JSON.stringify(answer), { status: 200 }));
  });
});
afterEach(() => {
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
});

function Location() {
  return <output data-testid="location">{useLocation().pathname}</output>;
}

function show(request: RegistrationRequest) {
  const onClose = vi.fn();
  render(
    <QueryClientProvider client={new QueryClient()}>
      <MemoryRouter initialEntries={["/c/ent/environments"]}>
        <Routes>
          <Route
            path="*"
            element={
              <>
                <RegistrationDialog
                  request={request}
                  enterprise={{ id: 3, uuid: "ent" }}
                  userId={7}
                  onClose={onClose}
                />
                <Location />
              </>
            }
          />
        </Routes>
      </MemoryRouter>
    </QueryClientProvider>,
  );
  return { onClose };
}

const columnInputs = () => screen.getAllByRole("textbox", { name: /^Coluna \d$/ });

describe("registration dialog", { timeout: 20_000 }, () => {
  it("opened from a folder: the environment choice, that folder and the three default columns", () => {
    show({ mode: "create", folderId: 2 });
    expect(screen.getByRole("button", { name: "Novo ambiente" })).toHaveAttribute("aria-pressed", "true");
    expect(screen.getByRole("combobox", { name: "Escolher a pasta para mover" })).toHaveTextContent(
      "Comercial / Negociação",
    );
    expect(columnInputs().map((input) => (input as HTMLInputElement).value)).toEqual([
      "Pendentes",
      "Em progresso",
      "Concluída",
    ]);
    expect(screen.getByRole("button", { name: "Cadastrar" })).toBeDisabled();
  });

  it("replacement mode: no folder choice, the warning, and the old environment sent", async () => {
    const user = userEvent.setup();
    const { onClose } = show({ mode: "replace", oldEnvironmentId: 9 });
    expect(screen.queryByRole("button", { name: "Nova pasta" })).toBeNull();
    expect(screen.getByRole("note")).toHaveTextContent(/substituir o atual/);
    await user.type(screen.getByPlaceholderText("Digite o nome do ambiente"), "Novo");
    await user.click(screen.getByRole("button", { name: "Cadastrar" }));
    await waitFor(() => expect(onClose).toHaveBeenCalled());
    expect(sent[0]).toMatchObject({
      path: "/environment",
      body: { name: "Novo", old_environment_id: 9, folder_id: null },
    });
  });

  it("a failed second column is reported; the retry creates only the missing columns, then opens the board", async () => {
    failSecondColumnOnce = true;
    const user = userEvent.setup();
    const { onClose } = show({ mode: "create", option: "environment" });
    await user.type(screen.getByPlaceholderText("Digite o nome do ambiente"), "Vendas");
    await user.click(screen.getByRole("button", { name: "Cadastrar" }));

    const alert = await screen.findByRole("alert");
    expect(alert).toHaveTextContent("O ambiente foi criado");
    expect(alert).toHaveTextContent('A coluna "Em progresso" não pôde ser criada: Coluna recusada');
    expect(onClose).not.toHaveBeenCalled();
    // the created column and the environment's own fields can no longer change
    expect(columnInputs()[0]).toBeDisabled();
    expect(columnInputs()[1]).toBeEnabled();
    expect(screen.getByPlaceholderText("Digite o nome do ambiente")).toBeDisabled();

    sent.length = 0;
    await user.click(screen.getByRole("button", { name: "Tentar novamente" }));
    await waitFor(() => expect(onClose).toHaveBeenCalled());
    expect(sent.map((s) => [s.path, s.body.name ?? null])).toEqual([
      ["/pipeline", "Em progresso"],
      ["/pipeline", "Concluída"],
      ["/view-pipeline-user", null],
    ]);
    await waitFor(() => expect(screen.getByTestId("location")).toHaveTextContent(`/c/ent/e/${ENV_UUID}/k`));
  });

  it("a blank column name is pointed out and nothing is sent", async () => {
    const user = userEvent.setup();
    show({ mode: "create", option: "environment" });
    await user.type(screen.getByPlaceholderText("Digite o nome do ambiente"), "Vendas");
    await user.click(screen.getByRole("button", { name: "Adicionar coluna" }));
    await user.click(screen.getByRole("button", { name: "Cadastrar" }));
    expect(await screen.findByText("Informe o nome da coluna.")).toBeInTheDocument();
    expect(sent).toEqual([]);
  });

  it("a folder is created with its name, emoji or colour", async () => {
    const user = userEvent.setup();
    const { onClose } = show({ mode: "create" });
    await user.click(screen.getByRole("button", { name: "Nova pasta" }));
    await user.type(screen.getByPlaceholderText("Nome da pasta"), "  Projetos ");
    await user.click(screen.getByRole("button", { name: "Cadastrar" }));
    await waitFor(() => expect(onClose).toHaveBeenCalled());
    expect(sent).toEqual([
      {
        path: "/folder",
        body: { name: "Projetos", parent_id: null, enterprise_id: 3, emoji: "", color: "#3b82f6" },
      },
    ]);
  });
});
