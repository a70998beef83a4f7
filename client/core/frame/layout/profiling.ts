import type { ProfilerOnRenderCallback } from "react";

export interface FrameRender {
  id: string;
  phase: string;
  duration: number;
}

/**
 * Records renders of the frame's parts when a page sets `window.__kvorFrameRenders`
 * (the frame benchmark does, against a profiling build); otherwise does nothing.
 */
export const recordFrameRender: ProfilerOnRenderCallback = (id, phase, duration) => {
  (window as { __kvorFrameRenders?: FrameRender[] }).__kvorFrameRenders?.push({ id, phase, duration });
};
