import { useQueryClient } from "@tanstack/react-query";
import { useCallback, useEffect, useRef, useState } from "react";
import { useTranslation } from "react-i18next";
import { Navigate, useNavigate, useParams } from "react-router";
import { toast } from "@/ui/toast";
import { Button } from "@/ui/Button";
import { Spinner } from "@/ui/Feedback";
import { envelopeOf } from "@/core/api/errors";
import { fetchLastEnterpriseAnswer } from "@/core/context/api";
import { useEnterpriseContext } from "@/core/context/EnterpriseProvider";
import { asEnterprise, parseLastEnterprise } from "@/core/context/model";
import { buildPath } from "@/core/shared/paths";
import { retryUntil } from "@/core/shared/retry";
import { LOCAL_KEYS, SESSION_KEYS, readText, removeKey, writeJson } from "@/core/shared/storage";
import { authApi } from "../api";
import { AuthLayout } from "../AuthLayout";
import { useAuth } from "../AuthProvider";
import { invitedEmail } from "./SignUpScreen";

const sameEmail = (a: string | null | undefined, b: string | null | undefined) =>
  !!a && !!b && a.trim().toLowerCase() === b.trim().toLowerCase();

/** Invitation acceptance by link (`/invite/:uuid`). */
export function InviteScreen() {
  const { t } = useTranslation();
  const navigate = useNavigate();
  const client = useQueryClient();
  const { uuid = "" } = useParams();
  const { user, logoutContext } = useAuth();
  const { applyEnterpriseState } = useEnterpriseContext();
  const [failure, setFailure] = useState<{ message: string; invited: string | null } | null>(null);
  const started = useRef(false);
  const hasToken = readText("local", LOCAL_KEYS.token) !== null;

  const afterAccepted = useCallback(
    async (answer: unknown) => {
      void client.invalidateQueries({ queryKey: ["enterprises"] });
      void client.invalidateQueries({ queryKey: ["role"] });
      toast.success(t("invite_accepted_success"));
      const body: { invited_enterprise?: unknown; enterprise?: unknown } =
        answer && typeof answer === "object" ? answer : {};
      const found = body.invited_enterprise ?? body.enterprise;
      const record = found && typeof found === "object" ? (found as { uuid?: unknown }) : null;
      if (record && typeof record.uuid === "string" && record.uuid) {
        writeJson("session", SESSION_KEYS.selectedEnterprise, record);
        const enterprise = asEnterprise(record);
        if (enterprise?.name) applyEnterpriseState(enterprise);
        void navigate(buildPath("/c/:uuid", { uuid: record.uuid }), { replace: true });
        return;
      }
      const target = await retryUntil(
        async () => {
          const reference = parseLastEnterprise(await fetchLastEnterpriseAnswer());
          const invited = reference.invitedEnterprise?.uuid;
          return reference.inviteAccepted && typeof invited === "string" && invited ? invited : undefined;
        },
        3,
        1500,
      );
      if (target) void navigate(buildPath("/c/:uuid", { uuid: target }), { replace: true });
      else window.location.assign("/");
    },
    [client, t, applyEnterpriseState, navigate],
  );

  const run = useCallback(async () => {
    setFailure(null);
    removeKey("session", SESSION_KEYS.selectedEnterprise);
    removeKey("session", SESSION_KEYS.selectedEnvironment);
    try {
      await afterAccepted(await authApi.acceptInviteByUuid(uuid));
    } catch (error) {
      if (error instanceof Error && error.message === "Network Error" && !envelopeOf(error)) {
        // accepted while the answer was lost on the way: continue as accepted
        await afterAccepted(null);
        return;
      }
      const body = envelopeOf(error);
      const message =
        typeof body?.message === "string" ? body.message : typeof body?.error === "string" ? body.error : "";
      const invited = invitedEmail(await authApi.invitation(uuid).catch(() => null));
      setFailure({ message, invited });
    }
  }, [uuid, afterAccepted]);

  useEffect(() => {
    if (started.current || !hasToken || uuid.length !== 36) return;
    started.current = true;
    void run();
  }, [hasToken, uuid, run]);

  useEffect(() => {
    if (hasToken && uuid && uuid.length !== 36) {
      toast.message(t("already_have_account"));
      void navigate("/", { replace: true });
    }
  }, [hasToken, uuid, navigate, t]);

  if (!hasToken) return <Navigate to={buildPath("/sign-up", {}, { invite: uuid })} replace />;
  if (!uuid)
    return (
      <AuthLayout>
        <p role="alert">{t("invite_invalid_link")}</p>
      </AuthLayout>
    );

  if (failure && failure.invited && user && !sameEmail(failure.invited, user.email)) {
    return (
      <AuthLayout>
        <h1 className="text-2xl font-semibold">{t("invite_wrong_account_title")}</h1>
        <p className="text-sm">{t("invite_wrong_account_desc")}</p>
        <dl className="text-sm">
          <dt className="text-zinc-500">{t("invite_sent_to")}</dt>
          <dd className="font-medium">{failure.invited}</dd>
          <dt className="mt-2 text-zinc-500">{t("you_are_logged_as")}</dt>
          <dd className="font-medium">{user.email}</dd>
        </dl>
        <Button
          onClick={() => {
            logoutContext();
            setTimeout(() => void navigate(buildPath("/login", {}, { invite: uuid })), 0);
          }}
        >
          {t("invite_switch_account")}
        </Button>
      </AuthLayout>
    );
  }
  if (failure) {
    return (
      <AuthLayout>
        <h1 className="text-2xl font-semibold">{t("invite_unavailable_title")}</h1>
        {failure.message ? <p role="alert">{failure.message}</p> : null}
        <div className="flex gap-2">
          <Button onClick={() => void run()}>{t("try_again")}</Button>
          <Button variant="secondary" onClick={() => void navigate("/")}>
            {t("go_to_home")}
          </Button>
        </div>
      </AuthLayout>
    );
  }
  return (
    <AuthLayout>
      <h1 className="text-2xl font-semibold">{t("invite_processing_title")}</h1>
      <p className="text-sm text-zinc-600 dark:text-zinc-400">{t("invite_processing_text")}</p>
      <Spinner label={t("loading_text")} />
    </AuthLayout>
  );
}

/** Referral links (`/invite-ref/:code`). */
export function InviteRefScreen() {
  const { t } = useTranslation();
  const { code = "" } = useParams();
  const { isAuthenticated } = useAuth();
  useEffect(() => {
    if (isAuthenticated) toast.message(t("already_have_account"));
  }, [isAuthenticated, t]);
  return <Navigate to={isAuthenticated ? "/" : buildPath("/sign-up", {}, { invite: code })} replace />;
}
