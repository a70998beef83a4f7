import { QueryClient, QueryClientProvider } from "@tanstack/react-query";
import { render } from "@testing-library/react";
import i18next from "i18next";
import type { ReactNode } from "react";
import { initReactI18next } from "react-i18next";
import { MemoryRouter, Routes, useLocation } from "react-router";
import en from "../locales/en/translation.json";
import pt from "../locales/pt-BR/translation.json";
import { AuthProvider } from "../core/auth/AuthProvider";
import { EnterpriseProvider } from "../core/context/EnterpriseProvider";

export async function startTestI18n(language = "pt-BR") {
  if (!i18next.isInitialized) {
    await i18next.use(initReactI18next).init({
      lng: language,
      fallbackLng: "pt-BR",
      resources: { "pt-BR": { translation: pt }, en: { translation: en } },
      interpolation: { escapeValue: false },
    });
  }
  await i18next.changeLanguage(language);
}

function CurrentLocation() {
  const location = useLocation();
  return <output data-testid="location">{location.pathname + location.search}</output>;
}

/** Renders routes inside the app's providers, at the given address. */
export function renderRoutes(at: string, routes: ReactNode) {
  const client = new QueryClient({ defaultOptions: { queries: { retry: false } } });
  return render(
    <QueryClientProvider client={client}>
      <MemoryRouter initialEntries={[at]}>
        <AuthProvider>
          <EnterpriseProvider>
            <Routes>{routes}</Routes>
            <CurrentLocation />
          </EnterpriseProvider>
        </AuthProvider>
      </MemoryRouter>
    </QueryClientProvider>,
  );
}
