import { render, screen } from "@testing-library/react";
import { MemoryRouter } from "react-router";
import { beforeAll, describe, expect, it, vi } from "vitest";
import { setFailureReporter } from "../api/report";
import { startTestI18n } from "@/test/render";
import { ScreenBoundary } from "./ScreenBoundary";

beforeAll(() => startTestI18n());

function Broken(): never {
  throw new TypeError("Cannot read properties of undefined (reading 'name')");
}

describe("ScreenBoundary", () => {
  it("shows a plain error state for a crashing screen and keeps its neighbours", () => {
    vi.spyOn(console, "error").mockImplementation(() => undefined);
    const reports: unknown[] = [];
    setFailureReporter((_, report) => reports.push(report.tags));
    render(
      <MemoryRouter>
        <p>sidebar</p>
        <ScreenBoundary>
          <Broken />
        </ScreenBoundary>
      </MemoryRouter>,
    );
    expect(screen.getByRole("alert")).toHaveTextContent("Não foi possível mostrar esta tela.");
    expect(screen.getByText("sidebar")).toBeInTheDocument();
    expect(reports).toEqual([{ source: "screen" }]);
  });
});
