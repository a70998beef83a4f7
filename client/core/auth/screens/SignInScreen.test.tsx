import { fireEvent, screen, waitFor } from "@testing-library/react";
import { afterEach, beforeAll, describe, expect, it, vi } from "vitest";
import { Route } from "react-router";
import en from "@/locales/en/translation.json";
import pt from "@/locales/pt-BR/translation.json";
import { renderRoutes, startTestI18n } from "@/test/render";
import { SignInScreen } from "./SignInScreen";
import i18next from "i18next";

beforeAll(() => startTestI18n());
afterEach(() => {
  vi.unstubAllGlobals();
  localStorage.clear();
  sessionStorage.clear();
});

const session = {
  token: "t-1",
  user: { id: 1, name: "Ana", email: "ana@example.com", email_verified_at: "2026-01-01 00:00:00" },
};

function answerLogin(status: number, body: unknown) {
  const fetch = vi.fn((url: string) => {
    if (url.endsWith("/auth")) return Promise.resolve(new Response(JSON.stringify(body), { status }));
    return Promise.resolve(new Response("{}", { status: 200 }));
  });
  vi.stubGlobal("fetch", fetch);
  return fetch;
}

function renderSignIn(at: string) {
  renderRoutes(
    at,
    <>
      <Route path="/login" element={<SignInScreen />} />
      <Route path="*" element={<p>elsewhere</p>} />
    </>,
  );
}

function submit(email: string, password: string) {
  fireEvent.change(screen.getByLabelText("E-mail"), { target: { value: email } });
  fireEvent.change(screen.getByLabelText("Senha"), { target: { value: password } });
  fireEvent.click(screen.getByRole("button", { name: "Entrar" }));
}

describe("SignInScreen", () => {
  it("labels its fields in the current language", async () => {
    answerLogin(200, {});
    await i18next.changeLanguage("en");
    renderSignIn("/login");
    expect(screen.getByRole("heading", { name: "Sign in to Kvor" })).toBeInTheDocument();
    expect(screen.getByLabelText("Password")).toHaveAttribute("type", "password");
    await i18next.changeLanguage("pt-BR");
  });

  it("checks the form before sending", async () => {
    const fetch = answerLogin(200, session);
    renderSignIn("/login");
    submit("not-an-email", "");
    expect(await screen.findByText("Email inválido")).toBeInTheDocument();
    expect(screen.getByText("Informe a senha")).toBeInTheDocument();
    expect(fetch.mock.calls.filter(([url]) => url.endsWith("/auth"))).toHaveLength(0);
  });

  it("shows the wrong-credentials message", async () => {
    answerLogin(401, { message: "Credenciais inválidas" });
    renderSignIn("/login");
    submit("ana@example.com", "wrong");
    expect(await screen.findByText("E-mail/senha incorretos!")).toBeInTheDocument();
    expect(localStorage.getItem("token")).toBeNull();
  });

  it.each([
    ["/login?redirect=%2F%2Fevil.example", "/"],
    ["/login?redirect=%2F%5Cevil.example", "/"],
    ["/login?redirect=javascript%3Aalert(1)", "/"],
    ["/login?redirect=%2Fc%2Fabc%3Fx%3D1", "/c/abc?x=1"],
  ])("after sign-in from %s lands on %s", async (at, expected) => {
    answerLogin(200, session);
    renderSignIn(at);
    submit("ana@example.com", "secret1");
    await waitFor(() => expect(screen.getByTestId("location").textContent).toBe(expected));
    expect(localStorage.getItem("token")).toBe("t-1");
  });

  it("refuses a session answer of the wrong shape", async () => {
    answerLogin(200, "<html>oops</html>");
    renderSignIn("/login");
    submit("ana@example.com", "secret1");
    expect(await screen.findByText("E-mail/senha incorretos!")).toBeInTheDocument();
  });
});

describe("translation tables", () => {
  it("define the same keys in both languages, none empty", () => {
    expect(Object.keys(en).sort()).toEqual(Object.keys(pt).sort());
    for (const table of [en, pt])
      expect(Object.values(table).filter((text) => text.trim() === "")).toEqual([]);
  });
});
