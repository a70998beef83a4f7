import { toSafeInternalPath } from "@/core/shared/paths";
import { nativeAppUrl } from "./nativeApps";

/** What a document click says about a link (the parts of a MouseEvent the decision reads). */
export interface LinkClick {
  button: number;
  metaKey: boolean;
  ctrlKey: boolean;
  shiftKey: boolean;
  altKey: boolean;
  defaultPrevented: boolean;
  target: EventTarget | null;
}

export interface LinkEnvironment {
  /** Inside the desktop shell. */
  inShell: boolean;
  /** The web app's public origin (build setting); may be empty. */
  webAppOrigin: string;
  /** The page's own origin (the shell's local origin inside the shell). */
  ownOrigin: string;
}

export type LinkAction =
  | { kind: "ignore" }
  | { kind: "internal"; path: string }
  | { kind: "system"; url: string }
  | { kind: "external"; url: string; native: string | null };

const LOOPBACK = new Set(["localhost", "127.0.0.1", "0.0.0.0"]);
const SCHEMES = new Set(["http:", "https:", "mailto:", "tel:"]);

/** The link's URL when its raw href names one of the handled schemes (any case). */
function parseHref(raw: string): URL | null {
  try {
    const url = new URL(raw.trim());
    return SCHEMES.has(url.protocol.toLowerCase()) ? url : null;
  } catch {
    return null; // relative links are the router's own
  }
}

function originOf(text: string): string | null {
  try {
    return new URL(text).origin;
  } catch {
    return null;
  }
}

/** Whether an http(s) URL points at the app itself: its public origin, a loopback name, or the page's origin. */
export function isInternalUrl(url: URL, env: Pick<LinkEnvironment, "webAppOrigin" | "ownOrigin">): boolean {
  const protocol = url.protocol.toLowerCase();
  if (protocol !== "http:" && protocol !== "https:") return false;
  if (LOOPBACK.has(url.hostname.toLowerCase())) return true;
  return url.origin === originOf(env.webAppOrigin) || url.origin === originOf(env.ownOrigin);
}

/** The safe in-app path of an internal URL: `/open` yields its `to`, anything else its own path. */
export function internalPathOf(url: URL): string | null {
  if (url.pathname.replace(/\/+$/, "") === "/open") return toSafeInternalPath(url.searchParams.get("to"));
  return toSafeInternalPath(`${url.pathname}${url.search}${url.hash}`);
}

function isEditable(element: Element): boolean {
  if (element.closest("input, textarea, select")) return true;
  const editable = element.closest("[contenteditable]");
  return editable !== null && editable.getAttribute("contenteditable") !== "false";
}

/** Decides what the app does with a click (the caller prevents the default unless "ignore"). */
export function decideLinkClick(click: LinkClick, env: LinkEnvironment): LinkAction {
  const ignore = { kind: "ignore" } as const;
  if (click.button !== 0 || click.metaKey || click.ctrlKey || click.shiftKey || click.altKey) return ignore;
  if (click.defaultPrevented) return ignore;
  const start = click.target;
  if (!(start instanceof Element)) return ignore;
  const anchor = start.closest("a[href]");
  if (!anchor) return ignore;
  if (anchor.hasAttribute("download") || anchor.hasAttribute("data-no-intercept")) return ignore;
  if (isEditable(start)) return ignore;
  const url = parseHref(anchor.getAttribute("href") ?? "");
  if (!url) return ignore;
  const protocol = url.protocol.toLowerCase();
  if (protocol === "mailto:" || protocol === "tel:") {
    return env.inShell ? { kind: "system", url: url.href } : ignore;
  }
  if (isInternalUrl(url, env)) {
    const path = internalPathOf(url);
    // An internal link whose path is unsafe is not followed at all.
    if (path) return { kind: "internal", path };
    return env.inShell ? { kind: "external", url: url.href, native: null } : ignore;
  }
  if (!env.inShell) return ignore;
  return { kind: "external", url: url.href, native: nativeAppUrl(url.href) };
}

/** What the shell's replacement of window.open does with a URL: only web, mail and phone addresses go anywhere. */
export function decideWindowOpen(
  raw: string,
  env: Pick<LinkEnvironment, "webAppOrigin" | "ownOrigin">,
  base: string,
): LinkAction {
  let url: URL;
  try {
    url = new URL(raw.trim(), base);
  } catch {
    return { kind: "ignore" };
  }
  const protocol = url.protocol.toLowerCase();
  if (!SCHEMES.has(protocol)) return { kind: "ignore" };
  if (protocol === "mailto:" || protocol === "tel:") return { kind: "system", url: url.href };
  if (isInternalUrl(url, env)) {
    const path = internalPathOf(url);
    if (path) return { kind: "internal", path };
  }
  return { kind: "system", url: url.href };
}
