import { Tooltip } from "radix-ui";
import type { ReactNode } from "react";

/** Tooltips appear after 200 ms. */
export const TooltipProvider = ({ children }: { children: ReactNode }) => (
  <Tooltip.Provider delayDuration={200}>{children}</Tooltip.Provider>
);
