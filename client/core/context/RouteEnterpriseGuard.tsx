import { useEffect } from "react";
import { useTranslation } from "react-i18next";
import { Outlet, useNavigate, useParams } from "react-router";
import { toast } from "@/ui/toast";
import { statusOf } from "../api/errors";
import { useAuth } from "../auth/AuthProvider";
import { buildPath } from "../shared/paths";
import { SESSION_KEYS, removeKey, storedUuid } from "../shared/storage";
import { contextApi, fetchLastEnterpriseAnswer } from "./api";
import { useEnterpriseContext } from "./EnterpriseProvider";
import { DashboardSkeleton } from "./DashboardSkeleton";
import {
  enterpriseOfAnswer,
  fallbackCandidates,
  isUnavailableStatus,
  parseLastEnterprise,
  type Enterprise,
} from "./model";

class NotFound extends Error {
  readonly status = 404;
}

async function loadEnterprise(uuid: string, explicitScope = false): Promise<Enterprise> {
  const enterprise = enterpriseOfAnswer(
    await contextApi.enterprise(uuid, { bust: !explicitScope, explicitScope }),
  );
  if (!enterprise) throw new NotFound("no enterprise in the answer");
  return enterprise;
}

/** Wraps every `/c/:enterprise_id` route: makes the route's enterprise the current one, or falls back. */
export function RouteEnterpriseGuard() {
  const { t } = useTranslation();
  const navigate = useNavigate();
  const { enterprise_id: routeUuid = "" } = useParams();
  const { isAuthenticated } = useAuth();
  const {
    enterprise,
    isEnterpriseLoading,
    setIsEnterpriseLoading,
    applyEnterpriseState,
    triggerEnterpriseSwitchSplash,
    setEnterprise,
  } = useEnterpriseContext();
  const currentUuid = enterprise?.uuid;

  useEffect(() => {
    if (!isAuthenticated || !routeUuid) return;
    if (routeUuid === currentUuid) {
      setIsEnterpriseLoading(false);
      return;
    }
    const attempt = { cancelled: false };
    // read through a function: the flag changes while this attempt awaits
    const isCancelled = () => attempt.cancelled;
    setIsEnterpriseLoading(true);
    const previous = enterprise;
    const switchTo = async (next: Enterprise) => {
      if (previous && previous.id !== next.id) await contextApi.switchEnterprise(next.id);
      if (isCancelled()) return;
      applyEnterpriseState(next);
      if (previous && previous.id !== next.id) triggerEnterpriseSwitchSplash({ from: previous, to: next });
    };
    void (async () => {
      try {
        const next = await loadEnterprise(routeUuid);
        if (isCancelled()) return;
        await switchTo(next);
      } catch (error) {
        if (isCancelled()) return;
        const status = error instanceof NotFound ? 404 : statusOf(error);
        const unavailable = isUnavailableStatus(status);
        const last = parseLastEnterprise(await fetchLastEnterpriseAnswer()).uuid;
        let fallback: Enterprise | null = null;
        for (const candidate of fallbackCandidates(
          storedUuid("session", SESSION_KEYS.selectedEnterprise),
          last,
          routeUuid,
          status,
        )) {
          try {
            fallback = await loadEnterprise(candidate, true);
            break;
          } catch {
            // try the next one
          }
        }
        if (isCancelled()) return;
        if (unavailable)
          toast.error(t("invalid_enterprise_url_unavailable"), { id: "invalid-enterprise-url" });
        if (fallback) {
          try {
            await switchTo(fallback);
          } catch {
            // shown anyway; the server keeps its own record
          }
          if (!isCancelled())
            void navigate(buildPath("/c/:uuid", { uuid: fallback.uuid }), { replace: true });
        } else {
          setEnterprise(null);
          removeKey("session", SESSION_KEYS.selectedEnterprise);
          void navigate(status === 404 || status === 422 ? "/onboarding" : "/", { replace: true });
        }
      } finally {
        if (!isCancelled()) setIsEnterpriseLoading(false);
      }
    })();
    return () => {
      attempt.cancelled = true;
    };
    // a newer route parameter cancels the older attempt
  }, [routeUuid, isAuthenticated]); // eslint-disable-line react-hooks/exhaustive-deps

  if (isEnterpriseLoading || routeUuid !== currentUuid) return <DashboardSkeleton />;
  return <Outlet />;
}
