import { act, render, waitFor } from "@testing-library/react";
import { useState } from "react";
import { describe, expect, it, vi } from "vitest";
import { FirstScreenPlaceholder, afterFirstScreen } from "./idle";

describe("afterFirstScreen", () => {
  it("waits while a loading placeholder is shown, even across a hand-over to the next one", async () => {
    let swap: (step: number) => void = () => undefined;
    function Page() {
      const [step, setStep] = useState(0);
      swap = setStep;
      if (step === 0) return <FirstScreenPlaceholder>frame</FirstScreenPlaceholder>;
      if (step === 1) return <FirstScreenPlaceholder>screen</FirstScreenPlaceholder>;
      return <main>ready</main>;
    }
    render(<Page />);
    const work = vi.fn();
    afterFirstScreen(work);
    await new Promise((done) => setTimeout(done, 1200));
    expect(work).not.toHaveBeenCalled();

    // one placeholder replaced by another in the same commit: still loading
    act(() => swap(1));
    await new Promise((done) => setTimeout(done, 1200));
    expect(work).not.toHaveBeenCalled();

    act(() => swap(2));
    await waitFor(() => expect(work).toHaveBeenCalledTimes(1), { timeout: 3000 });

    // later callers run without waiting for another screen
    const late = vi.fn();
    afterFirstScreen(late);
    await waitFor(() => expect(late).toHaveBeenCalledTimes(1), { timeout: 3000 });
  });
});
