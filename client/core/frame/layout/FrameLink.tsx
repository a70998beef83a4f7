import type { AnchorHTMLAttributes, MouseEvent } from "react";
import { navigateTo } from "./locationStore";

/**
 * A link to an absolute in-page path that navigates without re-rendering on route
 * changes (unlike the router's link). Modified and non-primary clicks are left to the browser.
 */
export function FrameLink({
  to,
  onClick,
  ...rest
}: { to: string } & Omit<AnchorHTMLAttributes<HTMLAnchorElement>, "href">) {
  const follow = (event: MouseEvent<HTMLAnchorElement>) => {
    onClick?.(event);
    if (
      event.defaultPrevented ||
      event.button !== 0 ||
      event.metaKey ||
      event.ctrlKey ||
      event.shiftKey ||
      event.altKey
    )
      return;
    event.preventDefault();
    navigateTo(to);
  };
  return <a href={to} onClick={follow} {...rest} />;
}
