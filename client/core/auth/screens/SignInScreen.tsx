import { zodResolver } from "@hookform/resolvers/zod";
import { lazy, Suspense, useEffect, useRef, useState } from "react";
import { useForm } from "react-hook-form";
import { useTranslation } from "react-i18next";
import { Link, useNavigate, useParams, useSearchParams } from "react-router";
import { Button } from "@/ui/Button";
import { FormError, TextField } from "@/ui/Field";
import { buildPath, safeInternalPathOr } from "@/core/shared/paths";
import { LOCAL_KEYS, readText, removeKey } from "@/core/shared/storage";
import { authApi } from "../api";
import { AuthLayout } from "../AuthLayout";
import { useAuth } from "../AuthProvider";
import { LiveCounter } from "../LiveCounter";
import type { RecoverableBody } from "../RecoveryDialog";
import { signInSchema } from "../validation";

// loaded only when a refused sign-in offers account recovery
const RecoveryDialog = lazy(async () => ({ default: (await import("../RecoveryDialog")).RecoveryDialog }));

/** Sign-in (`/login`, `/login/:enterprise_uuid`; `invite`, `invite_connection`, `redirect`). */
export function SignInScreen() {
  const { t } = useTranslation();
  const navigate = useNavigate();
  const { enterprise_uuid: enterpriseUuid } = useParams();
  const [params] = useSearchParams();
  const { isAuthenticated, loginUser } = useAuth();
  const invite = params.get("invite") ?? undefined;
  const inviteConnection = params.get("invite_connection") ?? undefined;
  const [failed, setFailed] = useState(false);
  const [recoverable, setRecoverable] = useState<RecoverableBody | null>(null);
  const [loggedOutNotice, setLoggedOutNotice] = useState(
    () => readText("local", LOCAL_KEYS.messageLogout) === "true",
  );
  const submitting = useRef(false);
  const form = useForm({
    resolver: zodResolver(signInSchema),
    defaultValues: { email: "", password: "" },
  });
  const errors = form.formState.errors;
  const busy = form.formState.isSubmitting;

  useEffect(() => {
    const timer = setTimeout(() => {
      removeKey("local", LOCAL_KEYS.messageLogout);
      setLoggedOutNotice(false);
    }, 2000);
    return () => clearTimeout(timer);
  }, []);

  // already signed in (or signed in elsewhere): leave the screen
  useEffect(() => {
    if (!isAuthenticated || submitting.current) return;
    if (enterpriseUuid) {
      const target = `${buildPath("/c/:uuid", { uuid: enterpriseUuid })}/`;
      if (invite) void authApi.acceptInviteByUuid(enterpriseUuid).finally(() => void navigate(target));
      else void navigate(target);
    } else if (inviteConnection) {
      void navigate(buildPath("/connection-invite/:uuid", { uuid: inviteConnection }));
    } else {
      void navigate(`/${params.toString() ? `?${params.toString()}` : ""}`);
    }
  }, [isAuthenticated, enterpriseUuid, invite, inviteConnection, navigate, params]);

  const submit = async ({ email, password }: { email: string; password: string }) => {
    setFailed(false);
    submitting.current = true;
    try {
      const ok = await loginUser(email, password, invite);
      if (!ok) {
        submitting.current = false;
        setFailed(true);
        return;
      }
      // loginUser already went to the invited enterprise when an invitation was accepted
      if (window.location.pathname.startsWith("/c/")) return;
      if (inviteConnection) void navigate(buildPath("/connection-invite/:uuid", { uuid: inviteConnection }));
      else void navigate(safeInternalPathOr(params.get("redirect")));
    } catch (body) {
      submitting.current = false;
      setRecoverable(body && typeof body === "object" ? body : {});
    }
  };

  const signUpQuery = invite
    ? { invite }
    : inviteConnection
      ? { invite_connection: inviteConnection }
      : undefined;
  const signUpHref = buildPath("/sign-up", {}, signUpQuery);

  return (
    <AuthLayout>
      <h1 className="text-2xl font-semibold">{t("login_title")}</h1>
      {loggedOutNotice ? (
        <p
          role="status"
          className="rounded-md bg-amber-50 px-3 py-2 text-sm text-amber-800 dark:bg-amber-950 dark:text-amber-200"
        >
          {t("logged_out")}
        </p>
      ) : null}
      <form className="flex flex-col gap-4" noValidate onSubmit={(event) => void form.handleSubmit(submit)(event)}>
        <TextField
          label={t("email_text")}
          type="email"
          autoComplete="email"
          error={errors.email?.message ? t(errors.email.message) : undefined}
          {...form.register("email")}
        />
        <TextField
          label={t("password_text")}
          type="password"
          autoComplete="current-password"
          error={errors.password?.message ? t(errors.password.message) : undefined}
          {...form.register("password")}
        />
        <div className="flex justify-end">
          <Link to="/forgot-password" className="text-sm text-brand-600 hover:underline dark:text-brand-100">
            {t("forgot_password_link")}
          </Link>
        </div>
        {failed ? <FormError>{t("incorrect_login_data")}</FormError> : null}
        <Button type="submit" busy={busy}>
          {busy ? t("signing_in") : t("login_button")}
        </Button>
      </form>
      <div className="flex flex-col gap-2">
        {(["sign_in_with_google", "sign_in_with_microsoft"] as const).map((key) => (
          <Button key={key} variant="secondary" disabled className="justify-between">
            {t(key)}
            <span className="rounded bg-zinc-100 px-1.5 py-0.5 text-xs text-zinc-600 dark:bg-zinc-800 dark:text-zinc-300">
              {t("coming_soon")}
            </span>
          </Button>
        ))}
      </div>
      <Link
        to={signUpHref}
        className="text-center text-sm text-brand-600 hover:underline dark:text-brand-100"
      >
        {t("no_account_sign_up")}
      </Link>
      <LiveCounter />
      {recoverable ? (
        <Suspense fallback={null}>
          <RecoveryDialog
            email={form.getValues("email").trim()}
            body={recoverable}
            onClose={() => setRecoverable(null)}
          />
        </Suspense>
      ) : null}
    </AuthLayout>
  );
}
