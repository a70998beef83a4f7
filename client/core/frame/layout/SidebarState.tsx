import { createContext, useCallback, useContext, useEffect, useMemo, useState, type ReactNode } from "react";
import { listenHost } from "@/core/app/host";
import { LOCAL_KEYS, readText, writeText } from "@/core/shared/storage";
import { initialSidebarWidth, type SidebarSize } from "./sidebarResize";

interface SidebarStateValue extends SidebarSize {
  setSize: (size: SidebarSize) => void;
  storeWidth: (width: number) => void;
  toggle: () => void;
}

const Context = createContext<SidebarStateValue | null>(null);

/** The sidebar's width and collapsed state, kept across routes; the titlebar can toggle it. */
export function SidebarStateProvider({ children }: { children: ReactNode }) {
  const [size, setSize] = useState<SidebarSize>(() => ({
    width: initialSidebarWidth(readText("local", LOCAL_KEYS.sidebarWidth)),
    collapsed: false,
  }));
  const toggle = useCallback(() => setSize((s) => ({ ...s, collapsed: !s.collapsed })), []);
  const storeWidth = useCallback(
    (width: number) => writeText("local", LOCAL_KEYS.sidebarWidth, String(Math.round(width))),
    [],
  );

  useEffect(
    () =>
      listenHost("titlebar-action", (action) => {
        if (action === "toggle-sidebar") toggle();
      }),
    [toggle],
  );

  const value = useMemo(() => ({ ...size, setSize, storeWidth, toggle }), [size, storeWidth, toggle]);
  return <Context.Provider value={value}>{children}</Context.Provider>;
}

export function useSidebarState(): SidebarStateValue {
  const value = useContext(Context);
  if (!value) throw new Error("useSidebarState outside SidebarStateProvider");
  return value;
}
