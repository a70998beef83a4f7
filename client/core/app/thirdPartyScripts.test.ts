import { describe, expect, it } from "vitest";
import { reportSignUpConversion, signUpConversionEntry, thirdPartyScriptUrls } from "./thirdPartyScripts";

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

describe("sign-up conversion", () => {
  const both = { tagManagerId: "GTM-1", signupConversionId: "AW-9/abc" };
  it.each([
    [
      "a plain browser with both identifiers",
      both,
      false,
      { event: "sign_up_conversion", send_to: "AW-9/abc" },
    ],
    ["inside the shell", both, true, null],
    ["no conversion identifier", { ...both, signupConversionId: "  " }, false, null],
    ["no tag manager", { ...both, tagManagerId: "" }, false, null],
  ])("%s", (_, ids, inShell, expected) => {
    expect(signUpConversionEntry(ids, inShell)).toEqual(expected);
  });

  it("reaches the tag manager once per page load, and never when not configured", () => {
    const page: { dataLayer?: unknown[] } = {};
    expect(reportSignUpConversion({ ...both, signupConversionId: "" }, false, page)).toBe(false);
    expect(reportSignUpConversion(both, true, page)).toBe(false);
    expect(page.dataLayer).toBeUndefined();
    expect(reportSignUpConversion(both, false, page)).toBe(true);
    expect(reportSignUpConversion(both, false, page)).toBe(false);
    expect(page.dataLayer).toEqual([{ event: "sign_up_conversion", send_to: "AW-9/abc" }]);
  });
});
