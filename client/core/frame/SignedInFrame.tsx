import { useQueryClient } from "@tanstack/react-query";
import { memo, Suspense, useMemo, useState, useSyncExternalStore, type ReactNode } from "react";
import { NuqsAdapter } from "nuqs/adapters/react-router/v7";
import { Outlet } from "react-router";
import { startPushConnections } from "@/realtime/connection/connections";
import { channelNames } from "@/realtime/connection/channels";
import { useUserScopedChannel } from "@/realtime/connection/hooks";
import { PresenceReporter } from "@/realtime/presence/PresenceReporter";
import { planLimitStore } from "../api/planLimit";
import { FolderProvider } from "../app/FolderProvider";
import { lazyNamed } from "../app/lazyScreen";
import { useAuth } from "../auth/AuthProvider";
import { SupportWidgetEnterpriseSync } from "../auth/SupportWidgetEnterpriseSync";
import { EnterpriseProvider } from "../context/EnterpriseProvider";
import { useEnterpriseContext } from "../context/enterpriseContext";
import { EnvironmentProvider, useEnvironmentContext } from "../context/EnvironmentProvider";
import { useRole } from "../context/queries";
import { changeLanguage } from "../i18n/i18n";
import { LanguageSync } from "./language/LanguageSync";
import { readPreferenceChange } from "./language/preferencePush";
import { LANGUAGE_QUERY_KEY } from "./language/server";
import { EnterprisePreferencesProvider } from "./layout/EnterprisePreferencesProvider";
import { THEME_QUERY_KEY } from "./theme/server";
import { setThemeChoice } from "./theme/store";
import { ThemeServerSync } from "./theme/ThemeServerSync";

// The push connections open with the signed-in frame: public pages have no channel to follow.
startPushConnections();

const LazyPlanLimitDialog = lazyNamed(() => import("../api/PlanLimitDialog"), "PlanLimitDialog");
const LazyEnvironmentEvents = lazyNamed(
  () => import("@/workspaces/events/EnvironmentEvents"),
  "EnvironmentEvents",
);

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
/** The current environment's card events, followed while an environment is chosen. */
function EnvironmentEventsService() {
  const { environment } = useEnvironmentContext();
  if (!environment) return null;
  return (
    <Suspense fallback={null}>
      <LazyEnvironmentEvents />
    </Suspense>
  );
}

/**
 * The signed-in side of the frame services: the server's theme and language, preference
 * pushes, the enterprise part of the support widget's context and the current environment's
 * card events.
 */
function SignedInServices() {
  return (
    <>
      <ThemeServerSync />
      <LanguageSync />
      <PreferencePush />
      <SupportWidgetEnterpriseSync />
      <EnvironmentEventsService />
    </>
  );
}

/** The plan-limit dialog, whose code is fetched the first time a limit is reported. */
function PlanLimitOverlay() {
  const { isAuthenticated } = useAuth();
  const { enterprise } = useEnterpriseContext();
  const role = useRole(isAuthenticated ? enterprise?.id : null);
  const payload = useSyncExternalStore(
    (listener) => planLimitStore.subscribe(listener),
    () => planLimitStore.getSnapshot(),
  );
  const [reported, setReported] = useState(false);
  if (payload && !reported) setReported(true);
  if (!isAuthenticated || !reported) return null;
  return (
    <Suspense fallback={null}>
      <LazyPlanLimitDialog isOwner={role.isOwner} enterpriseUuid={enterprise?.uuid ?? null} />
    </Suspense>
  );
}

/** Inside the providers: services, layout preferences, the screens and the plan-limit dialog. */
const FrameBody = memo(function FrameBody({ children }: { children?: ReactNode }) {
  const { isAuthenticated } = useAuth();
  return (
    <>
      <SignedInServices />
      <EnterprisePreferencesProvider signedIn={isAuthenticated}>
        {children ?? <Outlet />}
      </EnterprisePreferencesProvider>
      <PlanLimitOverlay />
    </>
  );
});

/**
 * The signed-in frame, loaded on the first signed-in route: the query-string adapter,
 * presence, the enterprise, folder and environment contexts and the frame services that
 * need a user. Public pages never load it. Renders `children`, else the matched route.
 */
export function SignedInFrame({ children }: { children?: ReactNode }) {
  return (
    <NuqsAdapter>
      <PresenceReporter />
      <EnterpriseProvider>
        <FolderProvider>
          <EnvironmentProvider>
            <FrameBody>{children}</FrameBody>
          </EnvironmentProvider>
        </FolderProvider>
      </EnterpriseProvider>
    </NuqsAdapter>
  );
}
