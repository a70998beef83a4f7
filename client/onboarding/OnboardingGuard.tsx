import { lazy, Suspense } from "react";
import { Navigate, Outlet, useLocation } from "react-router";
import { loadOrReload } from "@/core/app/lazyScreen";
import { useEnterpriseContext } from "@/core/context/EnterpriseProvider";
import { useCelebrating, useOnboardingStatus } from "./queries";

const Celebration = lazy(async () => ({
  default: (await loadOrReload(() => import("./Celebration"))).Celebration,
}));

/**
 * Signed-in routes of an enterprise whose set-up is unfinished lead to the set-up, except the
 * workspace list and while its celebration is due, which this guard then shows.
 */
export function OnboardingGuard() {
  const { enterprise } = useEnterpriseContext();
  const { pathname } = useLocation();
  const celebrating = useCelebrating();
  const status = useOnboardingStatus(enterprise);
  if (status.data && !status.data.is_completed && !celebrating && !pathname.startsWith("/manage-enterprises"))
    return <Navigate to="/onboarding" replace />;
  return (
    <>
      <Outlet />
      {celebrating ? (
        <Suspense fallback={null}>
          <Celebration />
        </Suspense>
      ) : null}
    </>
  );
}
