import { Suspense, type ReactNode } from "react";
import { host } from "../app/host";
import { lazyNamed } from "../app/lazyScreen";
import { useAfterFirstScreen } from "../app/idle";
import { LanguageStorageSync } from "./language/LanguageStorageSync";
import { OfflineOverlay } from "./offline/OfflineOverlay";
import { ThemeSync } from "./theme/ThemeSync";

// Only the desktop shell updates itself and takes deep links: a browser never loads their code.
const UpdateBanner = lazyNamed(() => import("./update/UpdateBanner"), "UpdateBanner");
const DeepLinkListener = lazyNamed(() => import("./deeplinks/DeepLinkListener"), "DeepLinkListener");
// Loaded once the first screen is painted (in the shell, at once: it guards what links open)
const LinkInterceptor = lazyNamed(() => import("./links/LinkInterceptor"), "LinkInterceptor");
const SupportWidgetSync = lazyNamed(() => import("../auth/SupportWidgetSync"), "SupportWidgetSync");
const DesktopAppBanner = lazyNamed(() => import("./desktop-banner/DesktopAppBanner"), "DesktopAppBanner");

/** A service whose code loads on its own, drawing nothing meanwhile. */
function Later({ element }: { element: ReactNode }) {
  return <Suspense fallback={null}>{element}</Suspense>;
}

/**
 * Page-wide services on every route, signed in or not (theme, other windows' language,
 * links, deep links, offline, the desktop banner, the support widget's context and, in the
 * shell, updates); mounted once.
 */
export function FrameServices() {
  const inShell = host() !== null;
  const idle = useAfterFirstScreen();
  return (
    <>
      <ThemeSync />
      <LanguageStorageSync />
      {inShell || idle ? <Later element={<LinkInterceptor />} /> : null}
      {inShell ? <Later element={<DeepLinkListener />} /> : null}
      {inShell ? <Later element={<UpdateBanner />} /> : null}
      {idle ? <Later element={<DesktopAppBanner />} /> : null}
      <OfflineOverlay />
      {idle ? <Later element={<SupportWidgetSync />} /> : null}
    </>
  );
}
