import { memo, Suspense, useEffect, useState } from "react";
import { useTranslation } from "react-i18next";
import { NuqsAdapter } from "nuqs/adapters/react-router/v7";
import { Outlet, RouterProvider, createBrowserRouter, type RouteObject } from "react-router";
import { Spinner, Toaster } from "../../ui/Feedback";
import { TooltipProvider } from "../../ui/TooltipProvider";
import { FrameServices } from "../frame/services";
import { EnterprisePreferencesProvider } from "../frame/layout/EnterprisePreferencesProvider";
import { publishLocation, setNavigator } from "../frame/layout/locationStore";
import { historyIndex, navFlags, nextHistoryLength } from "../frame/layout/navigation";
import { PresenceReporter } from "../../realtime/presence/PresenceReporter";
import { AuthProvider, useAuth } from "../auth/AuthProvider";
import { EnterpriseProvider, useEnterpriseContext } from "../context/EnterpriseProvider";
import { EnvironmentProvider } from "../context/EnvironmentProvider";
import { useRole } from "../context/queries";
import { PersistedCache } from "../query/PersistedCache";
import { FolderProvider } from "./FolderProvider";
import { invokeHost, listenHost } from "./host";
import { lazyNamed } from "./lazyScreen";
import { appRoutes } from "./routes";
import { applyTheme } from "./theme";
import { useDarkClass } from "./useDarkClass";

applyTheme();

const LazyPlanLimitDialog = lazyNamed(() => import("../api/PlanLimitDialog"), "PlanLimitDialog");

function RootOverlays() {
  const dark = useDarkClass();
  const { isAuthenticated } = useAuth();
  const { enterprise } = useEnterpriseContext();
  const role = useRole(isAuthenticated ? enterprise?.id : null);
  return (
    <>
      {isAuthenticated ? (
        <Suspense fallback={null}>
          <LazyPlanLimitDialog isOwner={role.isOwner} enterpriseUuid={enterprise?.uuid ?? null} />
        </Suspense>
      ) : null}
      <Toaster dark={dark} />
    </>
  );
}

function Splash() {
  const { t } = useTranslation();
  return <Spinner label={t("loading_text")} className="h-dvh" />;
}

function SignedInPreferences({ children }: { children: React.ReactNode }) {
  const { isAuthenticated } = useAuth();
  return <EnterprisePreferencesProvider signedIn={isAuthenticated}>{children}</EnterprisePreferencesProvider>;
}

/** Mounted once per page life: frame-wide services, tooltips, layout preferences, the routes and the overlays. */
const AppFrame = memo(function AppFrame() {
  return (
    <TooltipProvider>
      <FrameServices />
      <SignedInPreferences>
        <Outlet />
      </SignedInPreferences>
      <RootOverlays />
    </TooltipProvider>
  );
});

/** The providers that need the router, outermost first, around the frame. */
function Root() {
  return (
    <NuqsAdapter>
      <AuthProvider>
        <PresenceReporter />
        <EnterpriseProvider>
          <FolderProvider>
            <EnvironmentProvider>
              <Suspense fallback={<Splash />}>
                <AppFrame />
              </Suspense>
            </EnvironmentProvider>
          </FolderProvider>
        </EnterpriseProvider>
      </AuthProvider>
    </NuqsAdapter>
  );
}

export const rootRoutes: RouteObject[] = [{ element: <Root />, children: appRoutes }];

type AppRouter = ReturnType<typeof createBrowserRouter>;

/**
 * Follows the router: publishes the location to the frame, tells the desktop shell
 * whether back and forward are possible after every change, and takes the titlebar's
 * back and forward buttons.
 */
function followRouter(router: AppRouter): () => void {
  setNavigator(
    (to, options) => void (typeof to === "number" ? router.navigate(to) : router.navigate(to, options)),
  );
  let length = 0;
  let flags = { back: false, forward: false };
  const sync = () => {
    const { pathname, search } = router.state.location;
    publishLocation(pathname, search);
    const index = historyIndex(window.history.state);
    length = nextHistoryLength(length, router.state.historyAction, index);
    flags = navFlags(index, length);
    invokeHost("set_nav_enabled", flags).catch(() => undefined);
  };
  sync();
  const stopRouter = router.subscribe(sync);
  // A step the page's own history does not have is ignored: going back from the first
  // entry would leave the application.
  const stopHost = listenHost("titlebar-action", (action) => {
    if (action === "back" && flags.back) void router.navigate(-1);
    else if (action === "forward" && flags.forward) void router.navigate(1);
  });
  return () => {
    stopRouter();
    stopHost();
  };
}

/** The application root: the saved query cache around the router. */
export function App() {
  const [router] = useState(() => createBrowserRouter(rootRoutes));
  useEffect(() => followRouter(router), [router]);
  return (
    <PersistedCache>
      <RouterProvider router={router} />
    </PersistedCache>
  );
}
