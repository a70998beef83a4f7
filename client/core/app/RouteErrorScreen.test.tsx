import { render, screen } from "@testing-library/react";
import { Outlet, RouterProvider, createMemoryRouter, type RouteObject } from "react-router";
import { beforeAll, describe, expect, it, vi } from "vitest";
import { setFailureReporter } from "../api/report";
import { startTestI18n } from "@/test/render";
import { rootRoutes } from "./App";
import { withErrorElements } from "./RouteErrorScreen";

beforeAll(() => startTestI18n());

function Broken(): never {
  throw new URIError("URI malformed");
}

function Layout() {
  return (
    <div>
      <nav>sidebar</nav>
      <Outlet />
    </div>
  );
}

describe("route errors", () => {
  it("a route that throws shows the friendly page inside its layout, never the stack", () => {
    vi.spyOn(console, "error").mockImplementation(() => undefined);
    vi.spyOn(console, "warn").mockImplementation(() => undefined);
    const reports: unknown[] = [];
    setFailureReporter((_, report) => reports.push(report.tags));
    const routes: RouteObject[] = [
      { element: <Layout />, children: [{ path: "/c/:id", element: <Broken /> }] },
    ];
    const router = createMemoryRouter(withErrorElements(routes), { initialEntries: ["/c/%E0%A4%A"] });
    render(<RouterProvider router={router} />);
    expect(screen.getByRole("alert")).toHaveTextContent("Não foi possível mostrar esta tela.");
    expect(screen.getByRole("link", { name: "Voltar ao início" })).toHaveAttribute("href", "/");
    expect(screen.getByText("sidebar")).toBeInTheDocument();
    expect(document.body).not.toHaveTextContent(/Unexpected Application Error|URI malformed/);
    expect(reports).toEqual([{ source: "route" }]);
  });

  it("every route of the app's table has the error element", () => {
    const missing: string[] = [];
    const walk = (routes: RouteObject[], depth: number) => {
      for (const route of routes) {
        if (!route.errorElement) missing.push(`${depth}:${route.path ?? "(layout)"}`);
        if (route.children) walk(route.children, depth + 1);
      }
    };
    walk(rootRoutes, 0);
    expect(missing).toEqual([]);
  });
});
