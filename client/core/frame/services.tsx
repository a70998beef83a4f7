import { useQueryClient } from "@tanstack/react-query";
import { useMemo } from "react";
import { useAuth } from "../auth/AuthProvider";
import { changeLanguage } from "../i18n/i18n";
import { channelNames } from "../../realtime/connection/channels";
import { useUserScopedChannel } from "../../realtime/connection/hooks";
import { DeepLinkListener } from "./deeplinks/DeepLinkListener";
import { DesktopAppBanner } from "./desktop-banner/DesktopAppBanner";
import { LanguageSync } from "./language/LanguageSync";
import { LANGUAGE_QUERY_KEY } from "./language/server";
import { readPreferenceChange } from "./language/preferencePush";
import { LinkInterceptor } from "./links/LinkInterceptor";
import { OfflineOverlay } from "./offline/OfflineOverlay";
import { THEME_QUERY_KEY } from "./theme/server";
import { setThemeChoice } from "./theme/store";
import { ThemeSync } from "./theme/ThemeSync";
import { UpdateBanner } from "./update/UpdateBanner";

/** Theme and language changes made in the user's other windows and devices. */
function PreferencePush() {
  const { user } = useAuth();
  const queryClient = useQueryClient();
  const handlers = useMemo(
    () => ({
      "user.preference.updated": (payload: unknown) => {
        const change = readPreferenceChange(payload, navigator.userAgent);
        if (change?.type === "theme") {
          setThemeChoice(change.value, { animate: true });
          queryClient.setQueryData(THEME_QUERY_KEY, change.value);
        } else if (change?.type === "language") {
          void changeLanguage(change.value);
          queryClient.setQueryData(LANGUAGE_QUERY_KEY, change.value);
        }
      },
    }),
    [queryClient],
  );
  useUserScopedChannel(user ? channelNames.user(user.id) : null, handlers);
  return null;
}

/** Frame-wide services (theme, language, links, deep links, offline, updates); mounted once. */
export function FrameServices() {
  return (
    <>
      <ThemeSync />
      <LanguageSync />
      <PreferencePush />
      <LinkInterceptor />
      <DeepLinkListener />
      <UpdateBanner />
      <DesktopAppBanner />
      <OfflineOverlay />
    </>
  );
}
