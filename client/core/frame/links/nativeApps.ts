/**
 * Well-known web links of desktop applications, mapped to the URL scheme of the native
 * application. Every part taken from the link is percent-encoded, so a crafted link cannot
 * add parameters or segments to the URL handed to the system.
 */
import { decodeRouteValue } from "@/core/shared/paths";

const GITHUB_RESERVED = new Set([
  "settings",
  "marketplace",
  "orgs",
  "organizations",
  "notifications",
  "explore",
  "topics",
  "sponsors",
  "new",
  "login",
  "join",
  "pricing",
  "features",
  "about",
  "dashboard",
  "search",
  "apps",
  "codespaces",
  "pulls",
  "issues",
  "stars",
  "watching",
  "account",
  "enterprise",
  "collections",
  "events",
  "trending",
]);

const enc = encodeURIComponent;

/** Path segments, decoded once (a malformed escape keeps its raw text), empty ones dropped. */
function segments(url: URL): string[] {
  return url.pathname
    .split("/")
    .filter((s) => s !== "")
    .map(decodeRouteValue);
}

const encodedPath = (url: URL) => segments(url).map(enc).join("/");

/** The query re-encoded parameter by parameter ("" when there is none). */
function encodedQuery(url: URL): string {
  const parts: string[] = [];
  url.searchParams.forEach((value, key) => parts.push(`${enc(key)}=${enc(value)}`));
  return parts.length ? `?${parts.join("&")}` : "";
}

function whatsapp(phone: string | null, text: string | null): string | null {
  const digits = (phone ?? "").replace(/^\+/, "");
  if (!/^\d{6,15}$/.test(digits)) return null;
  return `whatsapp://send?phone=${digits}${text ? `&text=${enc(text)}` : ""}`;
}

type Builder = (url: URL) => string | null;

const SERVICES: ReadonlyArray<{ hosts: readonly string[]; build: Builder }> = [
  {
    hosts: ["open.spotify.com"],
    build: (u) => (segments(u).length ? `spotify:${segments(u).map(enc).join(":")}` : null),
  },
  { hosts: ["figma.com"], build: (u) => `figma://${encodedPath(u)}${encodedQuery(u)}` },
  {
    hosts: ["notion.so", "notion.com"],
    build: (u) => `notion://notion.so/${encodedPath(u)}${encodedQuery(u)}`,
  },
  { hosts: ["app.slack.com"], build: (u) => `slack://${encodedPath(u)}${encodedQuery(u)}` },
  {
    hosts: ["discord.com", "discordapp.com"],
    build: (u) => {
      const s = segments(u);
      return s[0] === "channels" && s.length >= 2 ? `discord://discord.com/${s.map(enc).join("/")}` : null;
    },
  },
  {
    hosts: ["t.me", "telegram.me"],
    build: (u) => {
      const name = segments(u)[0];
      return name ? `tg://resolve?domain=${enc(name)}` : null;
    },
  },
  {
    hosts: ["zoom.us", "us02web.zoom.us", "us04web.zoom.us", "us05web.zoom.us", "us06web.zoom.us"],
    build: (u) => {
      const s = segments(u);
      if (s[0] !== "j" && s[0] !== "wc") return null;
      const id = s[1];
      if (!id || !/^\d+$/.test(id)) return null;
      const pwd = u.searchParams.get("pwd");
      return `zoommtg://zoom.us/join?confno=${id}${pwd ? `&pwd=${enc(pwd)}` : ""}`;
    },
  },
  { hosts: ["teams.microsoft.com"], build: (u) => `msteams:/${encodedPath(u)}${encodedQuery(u)}` },
  {
    hosts: ["maps.apple.com"],
    build: (u) => `maps://${encodedQuery(u)}`,
  },
  {
    hosts: ["music.apple.com"],
    build: (u) => `itmss://music.apple.com/${encodedPath(u)}${encodedQuery(u)}`,
  },
  {
    hosts: ["wa.me"],
    build: (u) => whatsapp(segments(u)[0] ?? null, u.searchParams.get("text")),
  },
  {
    hosts: ["api.whatsapp.com", "web.whatsapp.com"],
    build: (u) =>
      u.pathname.replace(/\/+$/, "") === "/send"
        ? whatsapp(u.searchParams.get("phone"), u.searchParams.get("text"))
        : null,
  },
  {
    hosts: ["signal.me", "signal.group"],
    build: (u) => {
      const fragment = u.hash.slice(1);
      if (!fragment) return null;
      const encodedFragment = fragment
        .split("/")
        .map((part) => enc(decodeSafe(part)))
        .join("/");
      return `sgnl://${u.hostname.replace(/^www\./, "")}/${encodedPath(u)}#${encodedFragment}`;
    },
  },
  {
    hosts: ["github.com"],
    build: (u) => {
      const m = /^\/([^/]+)\/([^/]+?)(?:\.git)?\/?$/.exec(u.pathname);
      if (!m) return null;
      const owner = decodeSafe(m[1] ?? "");
      const repo = decodeSafe(m[2] ?? "");
      if (!owner || !repo || GITHUB_RESERVED.has(owner.toLowerCase())) return null;
      return `x-github-client://openRepo/https://github.com/${enc(owner)}/${enc(repo)}`;
    },
  },
  { hosts: ["app.asana.com"], build: (u) => `asanadesktop:///app/${encodedPath(u)}${encodedQuery(u)}` },
  {
    hosts: ["app.clickup.com"],
    build: (u) => (segments(u).length ? `clickup://${encodedPath(u)}${encodedQuery(u)}` : null),
  },
];

const decodeSafe = decodeRouteValue;

/** The native application URL for a web link, or null when no application takes it. */
export function nativeAppUrl(href: string): string | null {
  let url: URL;
  try {
    url = new URL(href);
  } catch {
    return null;
  }
  const protocol = url.protocol.toLowerCase();
  if (protocol !== "http:" && protocol !== "https:") return null;
  const host = url.hostname.toLowerCase().replace(/^www\./, "");
  const service = SERVICES.find((s) => s.hosts.includes(host));
  return service ? service.build(url) : null;
}
