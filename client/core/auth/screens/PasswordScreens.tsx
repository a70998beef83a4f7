import { zodResolver } from "@hookform/resolvers/zod";
import { useEffect, useRef, useState } from "react";
import { useForm } from "react-hook-form";
import { useTranslation } from "react-i18next";
import { Link, Navigate, useNavigate, useSearchParams } from "react-router";
import { Button } from "@/ui/Button";
import { CodeInput } from "@/ui/CodeInput";
import { FormError, TextField } from "@/ui/Field";
import { fieldProblem, statusOf } from "@/core/api/errors";
import { statusToMessage } from "@/core/shared/status";
import { authApi } from "../api";
import { AuthLayout } from "../AuthLayout";
import { useAuth } from "../AuthProvider";
import { asSessionRecord, serverLanguage } from "../session";
import { toast } from "@/ui/toast";
import { emailOnlySchema, newPasswordSchema } from "../validation";

interface PasswordForm {
  password: string;
  confirmPassword: string;
}

function NewPasswordForm({
  onSubmit,
  error,
}: {
  /** Resolves with the server's complaint about the password field, if any. */
  onSubmit: (password: string) => Promise<string | null>;
  error: string | null;
}) {
  const { t } = useTranslation();
  const form = useForm<PasswordForm>({
    resolver: zodResolver(newPasswordSchema),
    defaultValues: { password: "", confirmPassword: "" },
  });
  const errors = form.formState.errors;
  return (
    <form
      className="flex flex-col gap-3"
      noValidate
      onSubmit={(event) =>
        void form.handleSubmit(async ({ password }) => {
          const problem = await onSubmit(password);
          if (problem) form.setError("password", { type: "server", message: problem }, { shouldFocus: true });
        })(event)
      }
    >
      <TextField
        label={t("new_password_text")}
        type="password"
        autoComplete="new-password"
        error={
          errors.password?.message
            ? errors.password.type === "server"
              ? errors.password.message
              : t(errors.password.message)
            : undefined
        }
        {...form.register("password")}
      />
      <TextField
        label={t("confirm_password_text")}
        type="password"
        autoComplete="new-password"
        error={errors.confirmPassword?.message ? t(errors.confirmPassword.message) : undefined}
        {...form.register("confirmPassword")}
      />
      <FormError>{error}</FormError>
      <Button type="submit" busy={form.formState.isSubmitting}>
        {t("change_password_btn")}
      </Button>
    </form>
  );
}

function ResetSuccess() {
  const { t } = useTranslation();
  return (
    <div role="status" className="flex flex-col gap-3">
      <h1 className="text-2xl font-semibold">{t("password_changed_title")}</h1>
      <p className="text-sm">{t("success_reset_message")}</p>
      <Link to="/login" className="text-brand-600 hover:underline dark:text-brand-100">
        {t("back_to_login")}
      </Link>
    </div>
  );
}

const CHANGE_MESSAGES = { 404: "invalid_code_error", 410: "expired_code_error" };

/** Forgotten password (`/forgot-password`): request → password → success. */
export function ForgotPasswordScreen() {
  const { t, i18n } = useTranslation();
  const [step, setStep] = useState<"request" | "password" | "success">("request");
  const [codeShown, setCodeShown] = useState(false);
  const [code, setCode] = useState("");
  const [error, setError] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const form = useForm<{ email: string }>({
    resolver: zodResolver(emailOnlySchema),
    defaultValues: { email: "" },
  });

  const validate = async (value: string) => {
    if (value.length !== 6) {
      setError(t("code_required_error"));
      return;
    }
    setBusy(true);
    setError(null);
    try {
      await authApi.validateReset(value, form.getValues("email").trim());
      setStep("password");
    } catch (failure) {
      setError(t(statusOf(failure) === 410 ? "expired_code_error" : "invalid_code_error"));
    } finally {
      setBusy(false);
    }
  };

  const submitRequest = form.handleSubmit(async ({ email }) => {
    if (codeShown) {
      await validate(code);
      return;
    }
    await authApi.requestReset(email.trim(), serverLanguage(i18n.language)).catch(() => undefined);
    setCodeShown(true);
  });

  const change = async (password: string) => {
    setError(null);
    try {
      await authApi.changePassword(code, password, form.getValues("email").trim());
      setStep("success");
      return null;
    } catch (failure) {
      // A refused password keeps the step and the code: only the password changes.
      const problem = fieldProblem(failure, "password");
      if (problem) return problem;
      setError(t(statusToMessage(CHANGE_MESSAGES, "error_reset_message", statusOf(failure))));
      setCode("");
      setStep("request");
      return null;
    }
  };

  return (
    <AuthLayout>
      {step === "success" ? (
        <ResetSuccess />
      ) : (
        <>
          <h1 className="text-2xl font-semibold">{t("forgot_password_title")}</h1>
          {step === "request" ? (
            <form className="flex flex-col gap-3" noValidate onSubmit={(event) => void submitRequest(event)}>
              <p className="text-sm text-zinc-600 dark:text-zinc-400">{t("forgot_password_text")}</p>
              <TextField
                label={t("email_text")}
                type="email"
                autoComplete="email"
                error={
                  form.formState.errors.email?.message ? t(form.formState.errors.email.message) : undefined
                }
                {...form.register("email")}
              />
              {codeShown ? (
                <CodeInput
                  label={t("code_label")}
                  mode="alphanumeric"
                  grouped
                  value={code}
                  onChange={setCode}
                  onComplete={(value) => void validate(value)}
                  disabled={busy}
                />
              ) : null}
              <FormError>{error}</FormError>
              <Button type="submit" busy={busy || form.formState.isSubmitting}>
                {codeShown ? t("reset_btn") : t("send_code_btn")}
              </Button>
            </form>
          ) : (
            <NewPasswordForm onSubmit={change} error={error} />
          )}
          <Link
            to="/login"
            className="text-center text-sm text-brand-600 hover:underline dark:text-brand-100"
          >
            {t("back_to_login")}
          </Link>
        </>
      )}
    </AuthLayout>
  );
}

/** Password reset by link (`/reset-password?token=`). */
export function ResetPasswordScreen() {
  const { t } = useTranslation();
  const [params] = useSearchParams();
  const token = params.get("token");
  const [done, setDone] = useState(false);
  const [error, setError] = useState<string | null>(null);
  if (!token) return <Navigate to="/login" replace />;
  const change = async (password: string) => {
    setError(null);
    try {
      await authApi.changePassword(token, password);
      setDone(true);
      return null;
    } catch (failure) {
      const problem = fieldProblem(failure, "password");
      if (problem) return problem;
      setError(t(statusToMessage(CHANGE_MESSAGES, "error_reset_message", statusOf(failure))));
      return null;
    }
  };
  return (
    <AuthLayout>
      {done ? (
        <ResetSuccess />
      ) : (
        <>
          <h1 className="text-2xl font-semibold">{t("forgot_password_title")}</h1>
          <NewPasswordForm onSubmit={change} error={error} />
        </>
      )}
    </AuthLayout>
  );
}

/** The verification link (`/email-verified?token=`): exchanges the token for a session. */
export function EmailVerifiedScreen() {
  const { t } = useTranslation();
  const navigate = useNavigate();
  const [params] = useSearchParams();
  const { loginUserWithToken } = useAuth();
  const token = params.get("token");
  const [failed, setFailed] = useState(!token);
  const [seconds, setSeconds] = useState(8);

  useEffect(() => {
    if (!token) {
      void navigate("/login", { replace: true });
      return;
    }
    let cancelled = false;
    const timer = setTimeout(() => {
      loginUserWithToken(token).then(
        () => !cancelled && void navigate("/", { replace: true }),
        () => !cancelled && setFailed(true),
      );
    }, 2000);
    return () => {
      cancelled = true;
      clearTimeout(timer);
    };
  }, [token, loginUserWithToken, navigate]);

  useEffect(() => {
    if (!failed || !token) return;
    if (seconds <= 0) {
      void navigate("/login", { replace: true });
      return;
    }
    const timer = setTimeout(() => setSeconds((s) => s - 1), 1000);
    return () => clearTimeout(timer);
  }, [failed, seconds, token, navigate]);

  return (
    <AuthLayout>
      {failed ? (
        <div role="alert" className="flex flex-col gap-3">
          <p>{t("verification_failed_message", { seconds })}</p>
          <Button onClick={() => void navigate("/login", { replace: true })}>{t("go_to_login")}</Button>
        </div>
      ) : (
        <p role="status">{t("verifying_email")}</p>
      )}
    </AuthLayout>
  );
}

const LINK_RECOVERY_MESSAGES = {
  400: "recover_account_already_active",
  403: "recover_account_invalid_token",
  410: "recover_account_expired",
};

/** Recovery by link (`/recover-account/:uuid/:token`), run once. */
export function RecoverAccountLinkScreen({
  uuid,
  token,
}: {
  uuid: string | undefined;
  token: string | undefined;
}) {
  const { t } = useTranslation();
  const navigate = useNavigate();
  const { applyAuthSession } = useAuth();
  const [error, setError] = useState<string | null>(uuid && token ? null : "recover_account_invalid_token");
  const ran = useRef(false);

  useEffect(() => {
    if (ran.current || !uuid || !token) return;
    ran.current = true;
    authApi
      .recover({ uuid, token })
      .then((answer) => {
        const record = asSessionRecord(answer);
        if (!record) throw new Error("unexpected answer");
        applyAuthSession(record);
        toast.success(t("account_restored_success"));
        void navigate("/", { replace: true });
      })
      .catch((failure: unknown) =>
        setError(statusToMessage(LINK_RECOVERY_MESSAGES, "recover_account_error_generic", statusOf(failure))),
      );
  }, [uuid, token, applyAuthSession, navigate, t]);

  return (
    <AuthLayout>
      {error ? (
        <div role="alert" className="flex flex-col gap-3">
          <p>{t(error)}</p>
          <Button onClick={() => void navigate("/login")}>{t("go_to_login")}</Button>
        </div>
      ) : (
        <p role="status">{t("recovering_account")}</p>
      )}
    </AuthLayout>
  );
}
