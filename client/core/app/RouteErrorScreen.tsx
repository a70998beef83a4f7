import { TriangleAlert } from "lucide-react";
import { useEffect } from "react";
import { useTranslation } from "react-i18next";
import { isRouteErrorResponse, useRouteError, type RouteObject } from "react-router";
import { reportFailure } from "../api/report";

/**
 * The friendly page shown in place of a screen that failed: a short explanation and the
 * way back to the start. The error itself goes to the failure report, never on screen.
 */
export function ErrorPage() {
  const { t } = useTranslation();
  return (
    <div
      role="alert"
      data-testid="error-page"
      className="mx-auto flex min-h-full max-w-md flex-1 flex-col items-center justify-center gap-3 p-10 text-center"
    >
      <TriangleAlert aria-hidden className="h-10 w-10 text-amber-600 dark:text-amber-400" />
      <h1 className="text-lg font-semibold">{t("screen_error_title")}</h1>
      <p className="text-sm text-zinc-600 dark:text-zinc-400">{t("screen_error_text")}</p>
      {/* A full load: the router may be the part that failed. */}
      <a
        href="/"
        className="rounded text-brand-600 hover:underline focus-visible:outline-2 focus-visible:outline-brand-600 dark:text-brand-100"
      >
        {t("go_back_home")}
      </a>
    </div>
  );
}

/** The error element of every route: reports what the router caught and shows the page. */
export function RouteErrorScreen() {
  const error = useRouteError();
  useEffect(() => {
    reportFailure(error, {
      tags: { source: "route" },
      context: isRouteErrorResponse(error) ? { status: error.status } : {},
      fingerprint: ["route-error"],
    });
  }, [error]);
  return <ErrorPage />;
}

/** Every route gets the error page, so a failure shows inside the nearest layout that still works. */
export function withErrorElements(routes: RouteObject[]): RouteObject[] {
  return routes.map((route) => {
    const children = route.children ? withErrorElements(route.children) : undefined;
    return { ...route, errorElement: <RouteErrorScreen />, ...(children ? { children } : {}) } as RouteObject;
  });
}
