import { act, render, waitFor } from "@testing-library/react";
import { useState } from "react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { FirstScreenPlaceholder, afterFirstScreen, whenFirstScreenPainted } from "./idle";

afterEach(() => vi.unstubAllGlobals());

describe("whenFirstScreenPainted", () => {
  it("waits for the first screen, then runs on a page too busy to ever be idle", async () => {
    // a busy page: the idle callback never comes
    vi.stubGlobal("requestIdleCallback", () => 1);
    vi.stubGlobal("cancelIdleCallback", () => undefined);
    let show: () => void = () => undefined;
    function Page() {
      const [ready, setReady] = useState(false);
      show = () => setReady(true);
      return ready ? <main>board</main> : <FirstScreenPlaceholder>loading</FirstScreenPlaceholder>;
    }
    render(<Page />);
    const painted = vi.fn();
    const idle = vi.fn();
    whenFirstScreenPainted(painted);
    afterFirstScreen(idle);
    await new Promise((done) => setTimeout(done, 300));
    expect(painted).not.toHaveBeenCalled();

    act(() => show());
    await waitFor(() => expect(painted).toHaveBeenCalledTimes(1));
    expect(idle).not.toHaveBeenCalled();

    // once shown, later callers run at once (after the current task), and a cancelled one never
    const late = vi.fn();
    const cancelled = vi.fn();
    whenFirstScreenPainted(late);
    whenFirstScreenPainted(cancelled)();
    await waitFor(() => expect(late).toHaveBeenCalledTimes(1));
    expect(cancelled).not.toHaveBeenCalled();
  });
});
