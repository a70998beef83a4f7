import { describe, expect, it } from "vitest";
import { thirdPartyScriptUrls } from "./thirdPartyScripts";

describe("thirdPartyScriptUrls", () => {
  it.each([
    ["nothing configured", { tagManagerId: "", analyticsId: " " }, false, []],
    ["inside the shell", { tagManagerId: "GTM-1", analyticsId: "G-2" }, true, []],
    [
      "both in a browser",
      { tagManagerId: "GTM-1", analyticsId: "G-2" },
      false,
      ["https://www.googletagmanager.com/gtm.js?id=GTM-1", "https://www.googletagmanager.com/gtag/js?id=G-2"],
    ],
    [
      "an identifier cannot add parameters",
      { tagManagerId: "GTM-1&l=x", analyticsId: "" },
      false,
      ["https://www.googletagmanager.com/gtm.js?id=GTM-1%26l%3Dx"],
    ],
  ])("%s", (_, ids, inShell, expected) => {
    expect(thirdPartyScriptUrls(ids, inShell)).toEqual(expected);
  });
});
