import i18next from "i18next";
import { initReactI18next } from "react-i18next";
import { render, screen } from "@testing-library/react";
import { beforeAll, describe, expect, it } from "vitest";
import en from "../../locales/en/translation.json";
import pt from "../../locales/pt-BR/translation.json";
import { SignInScreen } from "./SignInScreen";

beforeAll(async () => {
  await i18next.use(initReactI18next).init({
    lng: "pt-BR",
    resources: { "pt-BR": { translation: pt }, en: { translation: en } },
  });
});

describe("SignInScreen", () => {
  it("labels its fields in the current language", async () => {
    await i18next.changeLanguage("pt-BR");
    render(<SignInScreen />);
    expect(screen.getByRole("heading", { name: "Entrar no Kvor" })).toBeInTheDocument();
    expect(screen.getByLabelText("Senha")).toHaveAttribute("type", "password");
  });

  it("switches to English", async () => {
    await i18next.changeLanguage("en");
    render(<SignInScreen />);
    expect(screen.getByRole("button", { name: "Sign in" })).toBeInTheDocument();
  });
});

describe("translation tables", () => {
  it("define the same keys in both languages", () => {
    expect(Object.keys(en).sort()).toEqual(Object.keys(pt).sort());
  });
});
