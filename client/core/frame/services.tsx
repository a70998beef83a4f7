import { Suspense } from "react";
import { host } from "../app/host";
import { lazyNamed } from "../app/lazyScreen";
import { SupportWidgetSync } from "../auth/SupportWidgetSync";
import { DeepLinkListener } from "./deeplinks/DeepLinkListener";
import { DesktopAppBanner } from "./desktop-banner/DesktopAppBanner";
import { LanguageStorageSync } from "./language/LanguageStorageSync";
import { LinkInterceptor } from "./links/LinkInterceptor";
import { OfflineOverlay } from "./offline/OfflineOverlay";
import { ThemeSync } from "./theme/ThemeSync";

// Only the desktop shell updates itself: a browser never loads the banner's code.
const UpdateBanner = lazyNamed(() => import("./update/UpdateBanner"), "UpdateBanner");

/**
 * Page-wide services on every route, signed in or not (theme, other windows' language,
 * links, deep links, offline, the desktop banner, the support widget's context and, in the
 * shell, updates); mounted once.
 */
export function FrameServices() {
  return (
    <>
      <ThemeSync />
      <LanguageStorageSync />
      <LinkInterceptor />
      <DeepLinkListener />
      {host() !== null ? (
        <Suspense fallback={null}>
          <UpdateBanner />
        </Suspense>
      ) : null}
      <DesktopAppBanner />
      <OfflineOverlay />
      <SupportWidgetSync />
    </>
  );
}
