import { settings } from "../settings/settings";
import { host } from "./host";

const TAG_MANAGER_URL = "https://www.googletagmanager.com/gtm.js?id=";
const ANALYTICS_URL = "https://www.googletagmanager.com/gtag/js?id=";

interface ScriptIds {
  tagManagerId: string;
  analyticsId: string;
}

/**
 * The outside scripts a plain browser loads: the tag-manager container and the page
 * analytics, each only when its identifier is configured. Inside the desktop shell none is
 * loaded: the shell's page runs only its own code.
 */
export function thirdPartyScriptUrls(ids: ScriptIds, inShell: boolean): string[] {
  if (inShell) return [];
  const urls: string[] = [];
  const tagManager = ids.tagManagerId.trim();
  const analytics = ids.analyticsId.trim();
  if (tagManager) urls.push(TAG_MANAGER_URL + encodeURIComponent(tagManager));
  if (analytics) urls.push(ANALYTICS_URL + encodeURIComponent(analytics));
  return urls;
}

/** Adds the configured outside scripts to the page once, asynchronously. */
export function loadThirdPartyScripts(doc: Document = document): void {
  const urls = thirdPartyScriptUrls(settings, host() !== null);
  if (urls.length === 0) return;
  const layer = ((window as { dataLayer?: unknown[] }).dataLayer ??= []);
  layer.push({ "gtm.start": Date.now(), event: "gtm.js" });
  for (const url of urls) {
    if (doc.querySelector(`script[src="${CSS.escape(url)}"]`)) continue;
    const script = doc.createElement("script");
    script.async = true;
    script.src = url;
    doc.head.appendChild(script);
  }
}

interface ConversionIds {
  tagManagerId: string;
  signupConversionId: string;
}

/**
 * The tag-manager entry of a sign-up conversion: only in a plain browser whose tag manager
 * and conversion identifier are both configured, else null.
 */
export function signUpConversionEntry(ids: ConversionIds, inShell: boolean): Record<string, string> | null {
  const tagManager = ids.tagManagerId.trim();
  const conversion = ids.signupConversionId.trim();
  if (inShell || !tagManager || !conversion) return null;
  return { event: "sign_up_conversion", send_to: conversion };
}

let conversionReported = false;

/** Reports the sign-up conversion to the tag manager, at most once per page load; true when reported. */
export function reportSignUpConversion(
  ids: ConversionIds = settings,
  inShell: boolean = host() !== null,
  target: { dataLayer?: unknown[] } = window as { dataLayer?: unknown[] },
): boolean {
  if (conversionReported) return false;
  const entry = signUpConversionEntry(ids, inShell);
  if (!entry) return false;
  conversionReported = true;
  (target.dataLayer ??= []).push(entry);
  return true;
}
