import { useSyncExternalStore } from "react";

const subscribe = (notify: () => void) => {
  const observer = new MutationObserver(notify);
  observer.observe(document.documentElement, { attributes: true, attributeFilter: ["class"] });
  return () => observer.disconnect();
};

/** Whether the dark theme class is on <html>. */
export const useDarkClass = () =>
  useSyncExternalStore(subscribe, () => document.documentElement.classList.contains("dark"));
