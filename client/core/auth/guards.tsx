import { useEffect, useRef, type ReactNode } from "react";
import { useTranslation } from "react-i18next";
import { Navigate, Outlet, useLocation, useNavigate, useSearchParams } from "react-router";
import { toast } from "@/ui/toast";
import { buildPath, signedOutRedirect } from "../shared/paths";
import { SESSION_KEYS, writeJson } from "../shared/storage";
import { authApi } from "./api";
import { useAuth } from "./AuthProvider";
import { asUser } from "./session";

/**
 * Signed-in routes: without a session go to sign-in, remembering where. Consumes an `invite`
 * parameter once. Renders `children` (the frame around the routes), else the matched route.
 */
export function RequireSession({ children }: { children?: ReactNode }) {
  const { t } = useTranslation();
  const { isAuthenticated, endedBySignOut, updateUserContext, user } = useAuth();
  const location = useLocation();
  const navigate = useNavigate();
  const [params] = useSearchParams();
  const invite = params.get("invite");
  const consumed = useRef<string | null>(null);

  useEffect(() => {
    if (!isAuthenticated || !invite || consumed.current === invite) return;
    consumed.current = invite;
    authApi.acceptInvite(invite).then(
      (answer) => {
        const body = (answer ?? {}) as {
          success?: unknown;
          invite_accepted?: unknown;
          invited_enterprise?: { uuid?: unknown; name?: unknown };
          user?: unknown;
        };
        const uuid = body.invited_enterprise?.uuid;
        if (body.success && body.invite_accepted && typeof uuid === "string" && uuid) {
          const fresh = asUser(body.user);
          if (fresh) updateUserContext({ ...(user ?? {}), ...fresh });
          writeJson("session", SESSION_KEYS.selectedEnterprise, body.invited_enterprise);
          toast.success(
            t("joined_enterprise", {
              name: typeof body.invited_enterprise?.name === "string" ? body.invited_enterprise.name : "",
            }),
          );
          void navigate(`${buildPath("/c/:uuid", { uuid })}/`, { replace: true });
        } else {
          void navigate("/", { replace: true });
        }
      },
      () => void navigate("/", { replace: true }),
    );
  }, [isAuthenticated, invite, navigate, t, updateUserContext, user]);

  if (!isAuthenticated)
    // after a sign-out in this page the way back is plain sign-in, never a redirect into the old session
    return (
      <Navigate
        to={endedBySignOut ? "/login" : signedOutRedirect(location.pathname, location.search)}
        replace
      />
    );
  return children ?? <Outlet />;
}

/** Every signed-in route but onboarding and `/verify-email` waits for a verified e-mail. */
export function RequireVerifiedEmail() {
  const { user } = useAuth();
  if (user && !user.email_verified_at) return <Navigate to="/verify-email" replace />;
  return <Outlet />;
}
