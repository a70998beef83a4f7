import { act, render, screen, waitFor } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import {
  EnterprisePreferencesProvider,
  preferencesApi,
  useEnterprisePreferences,
} from "./EnterprisePreferencesProvider";
import { publishLocation } from "./locationStore";
import { layoutForPath, preferencesOf } from "./preferences";

describe("enterprise preferences", () => {
  afterEach(() => vi.restoreAllMocks());

  it("reads the answer or its data, and the size of the path's section", () => {
    const prefs = preferencesOf({
      data: {
        chats_style: { card_painel_size: "full" },
        my_calendar_style: { card_painel_size: "modal" },
        bad: 3,
      },
    });
    expect(prefs).toEqual({
      chats_style: { card_painel_size: "full" },
      my_calendar_style: { card_painel_size: "modal" },
    });
    expect(layoutForPath(prefs, "/c/E/chat/1/messages")).toBe("full");
    expect(layoutForPath(prefs, "/c/E/my-tasks/calendar")).toBe("modal");
    expect(layoutForPath(prefs, "/c/E/my-tasks/list")).toBe("sidebar");
    expect(layoutForPath(preferencesOf("nonsense"), "/c/E/notes")).toBe("sidebar");
  });

  function Probe() {
    const { getLayoutForPath, updateLayout } = useEnterprisePreferences();
    return (
      <>
        <output>{getLayoutForPath("/c/E/notes")}</output>
        <button type="button" onClick={() => void updateLayout("my_notes_style", "full")}>
          full
        </button>
      </>
    );
  }

  it("loads for the route's enterprise, applies a change at once and restores it when saving fails", async () => {
    publishLocation("/c/E/notes", "");
    const load = vi
      .spyOn(preferencesApi, "load")
      .mockResolvedValue({ my_notes_style: { card_painel_size: "modal" } });
    let fail: (error: Error) => void = () => undefined;
    const save = vi
      .spyOn(preferencesApi, "save")
      .mockImplementation(() => new Promise((_, reject) => (fail = reject)));
    render(
      <EnterprisePreferencesProvider signedIn>
        <Probe />
      </EnterprisePreferencesProvider>,
    );
    expect(load).toHaveBeenCalledWith("E");
    await waitFor(() => expect(screen.getByRole("status")).toHaveTextContent("modal"));

    act(() => screen.getByRole("button").click());
    expect(screen.getByRole("status")).toHaveTextContent("full");
    expect(save).toHaveBeenCalledWith("E", { my_notes_style: { card_painel_size: "full" } });
    await act(async () => {
      fail(new Error("offline"));
      await Promise.resolve();
    });
    expect(screen.getByRole("status")).toHaveTextContent("modal");
  });
});
