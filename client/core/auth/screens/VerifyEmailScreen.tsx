import { zodResolver } from "@hookform/resolvers/zod";
import { useEffect, useRef, useState } from "react";
import { Controller, useForm, type Resolver } from "react-hook-form";
import { useTranslation } from "react-i18next";
import { z } from "zod/mini";
import { useNavigate } from "react-router";
import { toast } from "@/ui/toast";
import { Button } from "@/ui/Button";
import { CodeInput } from "@/ui/CodeInput";
import { TextField } from "@/ui/Field";
import { PhoneField } from "@/ui/PhoneField";
import { envelopeOf, fieldProblem } from "@/core/api/errors";
import { LOCAL_KEYS, readText, writeText } from "@/core/shared/storage";
import { authApi } from "../api";
import { AuthLayout } from "../AuthLayout";
import { useAuth } from "../AuthProvider";
import { VERIFY_COOLDOWN_MS, asUser, cooldownSecondsLeft, mergeKeepingStatus } from "../session";
import { reportSignUpConversion } from "@/core/app/thirdPartyScripts";
import { emailField } from "../validation";

const errorText = (error: unknown, fallback: string) => {
  const body = envelopeOf(error);
  return typeof body?.error === "string" && body.error ? body.error : fallback;
};

/** The seconds left on the resend cooldown, recomputed from storage every second. */
function useCooldown(): [number | null, () => void] {
  const [left, setLeft] = useState(() =>
    cooldownSecondsLeft(readText("local", LOCAL_KEYS.verifyEmailCooldown), Date.now()),
  );
  useEffect(() => {
    if (left === null) return;
    const timer = setInterval(
      () => setLeft(cooldownSecondsLeft(readText("local", LOCAL_KEYS.verifyEmailCooldown), Date.now())),
      1000,
    );
    return () => clearInterval(timer);
  }, [left === null]); // eslint-disable-line react-hooks/exhaustive-deps
  const start = () => {
    writeText("local", LOCAL_KEYS.verifyEmailCooldown, String(Date.now() + VERIFY_COOLDOWN_MS));
    setLeft(Math.ceil(VERIFY_COOLDOWN_MS / 1000));
  };
  return [left, start];
}

type Contact = "email" | "phone";

/**
 * The check of a new e-mail or phone. The phone's numbering plans load with the phone
 * form only, so the screen itself does not carry them.
 */
const contactResolver =
  (kind: Contact): Resolver<{ value: string }> =>
  async (values, context, options) => {
    const value =
      kind === "email"
        ? emailField("error_email_invalid")
        : (await import("../signUpValidation")).phoneField();
    return zodResolver(z.object({ value }))(values, context, options);
  };

/**
 * Changes the address the code goes to: the e-mail or the phone, checked as the sign-up
 * checks them; a field error from the server is shown on the field.
 */
function ContactForm({
  kind,
  initial,
  onSave,
  onClose,
}: {
  kind: Contact;
  initial: string;
  /** Resolves with the server's complaint about the field, if any. */
  onSave: (value: string) => Promise<string | null>;
  onClose: () => void;
}) {
  const { t } = useTranslation();
  const form = useForm<{ value: string }>({
    resolver: contactResolver(kind),
    defaultValues: { value: initial },
  });
  const error = form.formState.errors.value;
  const shown = error?.message ? (error.type === "server" ? error.message : t(error.message)) : undefined;
  const submit = form.handleSubmit(async ({ value }) => {
    const problem = await onSave(value.trim());
    if (problem) form.setError("value", { type: "server", message: problem }, { shouldFocus: true });
  });
  return (
    <form className="flex flex-col gap-2" noValidate onSubmit={(event) => void submit(event)}>
      {kind === "email" ? (
        <TextField label={t("email_text")} type="email" error={shown} autoFocus {...form.register("value")} />
      ) : (
        <Controller
          control={form.control}
          name="value"
          render={({ field }) => (
            <PhoneField
              label={t("phone_text")}
              value={field.value}
              onChange={field.onChange}
              error={shown}
              autoFocus
            />
          )}
        />
      )}
      <div className="flex gap-2">
        <Button type="submit" size="sm" busy={form.formState.isSubmitting}>
          {t("save_text")}
        </Button>
        <Button size="sm" variant="ghost" onClick={onClose}>
          {t("cancel_text")}
        </Button>
      </div>
    </form>
  );
}

/** E-mail verification (`/verify-email`). */
export function VerifyEmailScreen() {
  const { t } = useTranslation();
  const navigate = useNavigate();
  const { user, updateUserContext, logoutContext } = useAuth();
  const [code, setCode] = useState("");
  const [cooldown, startCooldown] = useCooldown();
  const submitting = useRef(false);
  const [editing, setEditing] = useState<Contact | null>(null);

  useEffect(() => {
    if (!user) return;
    if (user.email_verified_at) {
      void navigate("/", { replace: true });
      return;
    }
    authApi.user(user.id).then(
      (answer) => {
        const fresh = asUser((answer as { user?: unknown } | null)?.user);
        if (fresh?.email_verified_at) {
          updateUserContext(mergeKeepingStatus(user, fresh));
          void navigate("/", { replace: true });
        }
      },
      () => undefined,
    );
    // once per screen opening
  }, []); // eslint-disable-line react-hooks/exhaustive-deps

  // the tag manager counts the sign-up once per page load (plain browser, when configured)
  useEffect(() => void reportSignUpConversion(), []);

  const verify = async (value: string) => {
    if (submitting.current || value.length !== 6) return;
    submitting.current = true;
    try {
      const answer = (await authApi.verifyCode(value)) as { user?: unknown; verified_via?: unknown } | null;
      const fresh = asUser(answer?.user);
      if (fresh) updateUserContext(mergeKeepingStatus(user, fresh));
      toast.success(
        t(answer?.verified_via === "phone" ? "phone_verified_success" : "email_verified_success"),
      );
      void navigate("/", { replace: true });
    } catch (error) {
      toast.error(errorText(error, t("invalid_code")));
      setCode("");
    } finally {
      submitting.current = false;
    }
  };

  const resend = async () => {
    try {
      await authApi.resendVerification();
      setCode("");
      startCooldown();
      toast.success(t("code_resent"));
    } catch {
      toast.error(t("verification_email_resend_failed"));
    }
  };

  const saveContact = async (kind: Contact, value: string): Promise<string | null> => {
    if (!user || value === "" || value === (kind === "email" ? user.email : user.phone)) {
      setEditing(null);
      return null;
    }
    try {
      if (kind === "email") {
        await authApi.updateEmail(value);
        updateUserContext({ ...user, email: value });
        toast.success(t("email_updated_check_inbox"));
      } else {
        await authApi.updatePhone(value);
        toast.success(t("phone_updated_check"));
      }
      setEditing(null);
      return null;
    } catch (error) {
      const problem = fieldProblem(error, kind);
      if (problem) return problem;
      toast.error(errorText(error, t(kind === "email" ? "email_update_failed" : "phone_update_failed")));
      setEditing(null);
      return null;
    }
  };

  return (
    <AuthLayout>
      <h1 className="text-2xl font-semibold">{t("verify_email_title")}</h1>
      <p className="text-sm text-zinc-600 dark:text-zinc-400">
        {t("verify_email_text", { email: user?.email ?? "" })}
      </p>
      <CodeInput
        label={t("verification_code_label")}
        value={code}
        onChange={setCode}
        onComplete={(value) => void verify(value)}
      />
      <Button onClick={() => void verify(code)} disabled={code.length !== 6}>
        {t("activate_account")}
      </Button>
      <Button variant="secondary" disabled={cooldown !== null} onClick={() => void resend()}>
        {cooldown !== null ? t("resend_email_in", { seconds: cooldown }) : t("resend_email")}
      </Button>
      {editing ? (
        <ContactForm
          key={editing}
          kind={editing}
          initial={(editing === "email" ? user?.email : user?.phone) ?? ""}
          onSave={(value) => saveContact(editing, value)}
          onClose={() => setEditing(null)}
        />
      ) : (
        <div className="flex gap-4 text-sm">
          <Button variant="link" onClick={() => setEditing("email")}>
            {t("change_email")}
          </Button>
          <Button variant="link" onClick={() => setEditing("phone")}>
            {t("change_phone")}
          </Button>
        </div>
      )}
      <Button variant="ghost" onClick={logoutContext}>
        {t("leave_account")}
      </Button>
    </AuthLayout>
  );
}
