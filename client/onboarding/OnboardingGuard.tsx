import { X } from "lucide-react";
import { lazy, Suspense, useState } from "react";
import { useTranslation } from "react-i18next";
import { Navigate, Outlet, useLocation } from "react-router";
import { loadOrReload } from "@/core/app/lazyScreen";
import { useEnterpriseContext } from "@/core/context/EnterpriseProvider";
import { leadsToSetUp, setUpByAnother } from "./guard";
import { useCelebrating, useOnboardingStatus } from "./queries";

const Celebration = lazy(async () => ({
  default: (await loadOrReload(() => import("./Celebration"))).Celebration,
}));

/**
 * Signed-in routes of an enterprise whose set-up is unfinished lead its owner to the set-up,
 * except the workspace list and while its celebration is due, which this guard then shows.
 * Other members use the workspace meanwhile and are told the set-up is under way.
 */
export function OnboardingGuard() {
  const { enterprise } = useEnterpriseContext();
  const { pathname } = useLocation();
  const celebrating = useCelebrating();
  const status = useOnboardingStatus(enterprise);
  if (leadsToSetUp(status.data, pathname, celebrating)) return <Navigate to="/onboarding" replace />;
  return (
    <>
      <Outlet />
      {setUpByAnother(status.data) && enterprise ? <SetUpNotice key={enterprise.id} /> : null}
      {celebrating ? (
        <Suspense fallback={null}>
          <Celebration />
        </Suspense>
      ) : null}
    </>
  );
}

function SetUpNotice() {
  const { t } = useTranslation();
  const [open, setOpen] = useState(true);
  if (!open) return null;
  return (
    <div
      role="status"
      className="fixed bottom-4 left-1/2 z-40 flex max-w-[calc(100vw-2rem)] -translate-x-1/2 items-center gap-3 rounded-lg border border-amber-300 bg-amber-50 px-4 py-2 text-sm text-amber-900 shadow-md dark:border-amber-700 dark:bg-amber-950 dark:text-amber-100"
      data-testid="set-up-notice"
    >
      <span>{t("onboarding.member_notice")}</span>
      <button
        type="button"
        onClick={() => setOpen(false)}
        aria-label={t("onboarding.member_notice_close")}
        className="rounded-md p-1 hover:bg-amber-100 focus-visible:outline-2 focus-visible:outline-brand-500 dark:hover:bg-amber-900"
      >
        <X size={16} aria-hidden="true" />
      </button>
    </div>
  );
}
