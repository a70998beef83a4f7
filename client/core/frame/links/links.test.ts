import { describe, expect, it } from "vitest";
import { decideLinkClick, decideWindowOpen, type LinkClick, type LinkEnvironment } from "./intercept";
import { nativeAppUrl } from "./nativeApps";

describe("nativeAppUrl", () => {
  it.each([
    ["https://open.spotify.com/track/4uLU6hMC", "spotify:track:4uLU6hMC"],
    ["https://www.figma.com/file/abc/Name?node-id=1-2", "figma://file/abc/Name?node-id=1-2"],
    ["https://notion.so/team/Page-123?pvs=4", "notion://notion.so/team/Page-123?pvs=4"],
    ["https://app.slack.com/client/T1/C2", "slack://client/T1/C2"],
    ["https://discord.com/channels/1/2", "discord://discord.com/channels/1/2"],
    ["https://discord.com/invite/abc", null],
    ["https://t.me/kvor_news", "tg://resolve?domain=kvor_news"],
    ["https://t.me/a&b=c", "tg://resolve?domain=a%26b%3Dc"],
    ["https://zoom.us/j/123456789?pwd=abc", "zoommtg://zoom.us/join?confno=123456789&pwd=abc"],
    ["https://us05web.zoom.us/j/987", "zoommtg://zoom.us/join?confno=987"],
    [
      "https://zoom.us/j/123?pwd=a%26action%3Dstart",
      "zoommtg://zoom.us/join?confno=123&pwd=a%26action%3Dstart",
    ],
    ["https://zoom.us/j/12ab", null],
    ["https://zoom.us/pricing", null],
    ["https://teams.microsoft.com/l/meetup-join/x", "msteams:/l/meetup-join/x"],
    ["https://maps.apple.com/?q=Paulista", "maps://?q=Paulista"],
    ["https://music.apple.com/br/album/x/1", "itmss://music.apple.com/br/album/x/1"],
    ["https://wa.me/5511987654321?text=oi%20tudo", "whatsapp://send?phone=5511987654321&text=oi%20tudo"],
    ["https://wa.me/12345", null],
    ["https://wa.me/1234567890123456", null],
    ["https://wa.me/551198x", null],
    [
      "https://api.whatsapp.com/send?phone=551199999999&text=a%26b",
      "whatsapp://send?phone=551199999999&text=a%26b",
    ],
    ["https://api.whatsapp.com/send?phone=123", null],
    ["https://api.whatsapp.com/other?phone=551199999999", null],
    ["https://signal.me/#p/+5511999999999", "sgnl://signal.me/#p/%2B5511999999999"],
    ["https://signal.me/", null],
    ["https://github.com/kvor/desktop", "x-github-client://openRepo/https://github.com/kvor/desktop"],
    ["https://github.com/kvor/desktop.git/", "x-github-client://openRepo/https://github.com/kvor/desktop"],
    ["https://github.com/kvor/desktop/issues", null],
    ["https://github.com/settings/profile", null],
    ["https://github.com/Marketplace/x", null],
    ["https://github.com/orgs/kvor", null],
    ["https://github.com/a%3Fx%3D1/b", "x-github-client://openRepo/https://github.com/a%3Fx%3D1/b"],
    ["https://app.asana.com/0/1/2", "asanadesktop:///app/0/1/2"],
    ["https://app.clickup.com/t/abc", "clickup://t/abc"],
    ["https://app.clickup.com/", null],
    ["HTTPS://WWW.GITHUB.COM/kvor/desktop", "x-github-client://openRepo/https://github.com/kvor/desktop"],
    ["https://example.com/kvor/desktop", null],
    ["ftp://github.com/kvor/desktop", null],
    ["not a url", null],
  ])("%s → %s", (href, expected) => {
    expect(nativeAppUrl(href)).toBe(expected);
  });

  it("encodes every part it copies so a link cannot add parameters", () => {
    const built = nativeAppUrl("https://app.slack.com/client/T1%3Fx%3D1?team=a%26evil%3D1");
    expect(built).toBe("slack://client/T1%3Fx%3D1?team=a%26evil%3D1");
    expect(nativeAppUrl("https://open.spotify.com/track/a:b")).toBe("spotify:track:a%3Ab");
  });
});

describe("decideLinkClick", () => {
  const shell: LinkEnvironment = {
    inShell: true,
    webAppOrigin: "https://app.kvor.test",
    ownOrigin: "kvor://localhost",
  };
  const browser: LinkEnvironment = { ...shell, inShell: false, ownOrigin: "https://app.kvor.test" };

  function click(html: string, overrides: Partial<LinkClick> = {}): LinkClick {
    document.body.innerHTML = html;
    const target = document.querySelector("[data-target]") ?? document.querySelector("a");
    return {
      button: 0,
      metaKey: false,
      ctrlKey: false,
      shiftKey: false,
      altKey: false,
      defaultPrevented: false,
      target,
      ...overrides,
    };
  }
  const link = (href: string, attrs = "") => `<a href="${href}" ${attrs}><span data-target>go</span></a>`;

  it.each<[string, string, Partial<LinkClick>, LinkEnvironment, unknown]>([
    [
      "internal origin",
      link("https://app.kvor.test/c/1/chat?x=1#m"),
      {},
      shell,
      { kind: "internal", path: "/c/1/chat?x=1#m" },
    ],
    ["loopback any port", link("http://127.0.0.1:5173/c/2"), {}, browser, { kind: "internal", path: "/c/2" }],
    ["localhost", link("http://localhost/notes"), {}, shell, { kind: "internal", path: "/notes" }],
    ["0.0.0.0", link("http://0.0.0.0:8080/x"), {}, shell, { kind: "internal", path: "/x" }],
    [
      "/open uses to",
      link("https://app.kvor.test/open?to=%2Fc%2F9"),
      {},
      shell,
      { kind: "internal", path: "/c/9" },
    ],
    [
      "/open with //evil",
      link("https://app.kvor.test/open?to=%2F%2Fevil.com"),
      {},
      browser,
      { kind: "ignore" },
    ],
    ["//evil path in browser", link("https://app.kvor.test//evil.com"), {}, browser, { kind: "ignore" }],
    [
      "/\\evil path in shell",
      link("http://localhost/%5Cevil"),
      {},
      shell,
      { kind: "internal", path: "/%5Cevil" },
    ],
    [
      "external in shell",
      link("https://example.com/a"),
      {},
      shell,
      { kind: "external", url: "https://example.com/a", native: null },
    ],
    [
      "HTTPS: in capitals is still taken over",
      link("HTTPS://GITHUB.COM/kvor/desktop"),
      {},
      shell,
      {
        kind: "external",
        url: "https://github.com/kvor/desktop",
        native: "x-github-client://openRepo/https://github.com/kvor/desktop",
      },
    ],
    ["HTTP: internal in capitals", link("HTTP://LOCALHOST:1/c"), {}, shell, { kind: "internal", path: "/c" }],
    ["external in browser", link("https://example.com/a"), {}, browser, { kind: "ignore" }],
    ["mailto in shell", link("MAILTO:a@b.c"), {}, shell, { kind: "system", url: "mailto:a@b.c" }],
    ["tel in browser", link("tel:+5511"), {}, browser, { kind: "ignore" }],
    ["javascript scheme", link("javascript:alert(1)"), {}, shell, { kind: "ignore" }],
    ["relative link is the router's", link("/c/1"), {}, shell, { kind: "ignore" }],
    ["meta key", link("https://example.com"), { metaKey: true }, shell, { kind: "ignore" }],
    ["ctrl key", link("https://example.com"), { ctrlKey: true }, shell, { kind: "ignore" }],
    ["shift key", link("https://example.com"), { shiftKey: true }, shell, { kind: "ignore" }],
    ["alt key", link("https://example.com"), { altKey: true }, shell, { kind: "ignore" }],
    ["middle button", link("https://example.com"), { button: 1 }, shell, { kind: "ignore" }],
    ["already handled", link("https://example.com"), { defaultPrevented: true }, shell, { kind: "ignore" }],
    ["download", link("https://example.com/f.pdf", "download"), {}, shell, { kind: "ignore" }],
    ["data-no-intercept", link("https://example.com", "data-no-intercept"), {}, shell, { kind: "ignore" }],
    [
      "inside editable content",
      `<div contenteditable="true">${link("https://example.com")}</div>`,
      {},
      shell,
      { kind: "ignore" },
    ],
    [
      "contenteditable false is not editable",
      `<div contenteditable="false">${link("https://example.com/z")}</div>`,
      {},
      shell,
      { kind: "external", url: "https://example.com/z", native: null },
    ],
    ["no href", `<a><span data-target>x</span></a>`, {}, shell, { kind: "ignore" }],
    ["not in a link", `<button data-target>x</button>`, {}, shell, { kind: "ignore" }],
  ])("%s", (_name, html, overrides, env, expected) => {
    expect(decideLinkClick(click(html, overrides), env)).toEqual(expected);
  });
});

describe("decideWindowOpen", () => {
  const env = { webAppOrigin: "https://app.kvor.test", ownOrigin: "kvor://localhost" };
  it.each([
    ["https://example.com/x", { kind: "system", url: "https://example.com/x" }],
    ["https://app.kvor.test/c/1", { kind: "internal", path: "/c/1" }],
    ["mailto:a@b.c", { kind: "system", url: "mailto:a@b.c" }],
    ["javascript:alert(1)", { kind: "ignore" }],
    ["JavaScript:alert(1)", { kind: "ignore" }],
    ["file:///etc/passwd", { kind: "ignore" }],
    ["slack://open", { kind: "ignore" }],
  ])("%s", (raw, expected) => {
    expect(decideWindowOpen(raw, env, "kvor://localhost/c/1")).toEqual(expected);
  });
});
