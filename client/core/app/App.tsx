import { memo, Suspense, useEffect, useState, type ReactNode } from "react";
import { useTranslation } from "react-i18next";
import { Outlet, RouterProvider, createBrowserRouter, useMatches, type RouteObject } from "react-router";
import { Spinner, Toaster } from "@/ui/Feedback";
import { FrameServices } from "../frame/services";
import { publishLocation, setNavigator } from "../frame/layout/locationStore";
import { historyIndex, navFlags, nextHistoryLength } from "../frame/layout/navigation";
import { AuthProvider } from "../auth/AuthProvider";
import { invokeHost, listenHost } from "./host";
import { FirstScreenPlaceholder, afterFirstScreen } from "./idle";
import { lazyNamed } from "./lazyScreen";
import { RouteErrorScreen, withErrorElements } from "./RouteErrorScreen";
import { appRoutes, withoutQueryCache } from "./routes";
import { applyTheme } from "./theme";
import { useDarkClass } from "./useDarkClass";

applyTheme();

const loadQueryCache = () => import("../query/PersistedCache");
const PersistedCache = lazyNamed(loadQueryCache, "PersistedCache");

/**
 * The query cache (its client, saved copy and restore) around the routes that read it. The
 * sign-in screen does not, so its code loads after that screen is painted, ready for the
 * screens that follow a sign-in. Once mounted it stays, so the saved copy is restored once.
 */
function QueryCacheGate({ children }: { children: ReactNode }) {
  const bare = useMatches().some((match) => withoutQueryCache(match.handle));
  const [needed, setNeeded] = useState(!bare);
  if (!bare && !needed) setNeeded(true);
  useEffect(() => {
    if (needed) return undefined;
    return afterFirstScreen(() => void loadQueryCache().catch(() => undefined));
  }, [needed]);
  return needed ? <PersistedCache>{children}</PersistedCache> : children;
}

function Splash() {
  const { t } = useTranslation();
  return (
    <FirstScreenPlaceholder>
      <Spinner label={t("loading_text")} className="h-dvh" />
    </FirstScreenPlaceholder>
  );
}

function RootToaster() {
  const dark = useDarkClass();
  return <Toaster dark={dark} />;
}

/**
 * Mounted once per page life on every route: the page-wide services, the routes and the
 * toasts. The signed-in frame (enterprise, environment, push channels, presence) is a
 * layout of the signed-in routes, loaded on the first of them.
 */
const PageFrame = memo(function PageFrame() {
  return (
    <>
      <FrameServices />
      <Suspense fallback={<Splash />}>
        <QueryCacheGate>
          <Outlet />
        </QueryCacheGate>
      </Suspense>
      <RootToaster />
    </>
  );
});

/** The providers that need the router, outermost first, around the page frame. */
function Root() {
  return (
    <AuthProvider>
      <PageFrame />
    </AuthProvider>
  );
}

export const rootRoutes: RouteObject[] = [
  { element: <Root />, errorElement: <RouteErrorScreen />, children: withErrorElements(appRoutes) },
];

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

/** The application root: the router. */
export function App() {
  const [router] = useState(() => createBrowserRouter(rootRoutes));
  useEffect(() => followRouter(router), [router]);
  return <RouterProvider router={router} />;
}
