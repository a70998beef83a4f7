import { zodResolver } from "@hookform/resolvers/zod";
import { useEffect, useState } from "react";
import { useForm } from "react-hook-form";
import { useTranslation } from "react-i18next";
import { useNavigate, useParams } from "react-router";
import { Button } from "@/ui/Button";
import { FormError, TextField } from "@/ui/Field";
import { envelopeOf } from "@/core/api/errors";
import { authApi } from "../api";
import { AuthLayout } from "../AuthLayout";
import { useAuth } from "../AuthProvider";
import { inviteSignUpSchema } from "../validation";
import { invitedEmail } from "./SignUpScreen";

/** Sign-up by invitation (`/sign-up/invite/:uuid`). */
export function SignUpInviteScreen() {
  const { t } = useTranslation();
  const navigate = useNavigate();
  const { uuid = "" } = useParams();
  const { loginUser } = useAuth();
  const [locked, setLocked] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const form = useForm({
    resolver: zodResolver(inviteSignUpSchema),
    defaultValues: { name: "", email: "", password: "", confirmation: "" },
  });

  useEffect(() => {
    if (!uuid) return;
    authApi.invitation(uuid).then(
      (answer) => {
        const invited = invitedEmail(answer);
        if (invited) {
          form.setValue("email", invited);
          setLocked(true);
        }
      },
      () => undefined,
    );
  }, [uuid, form]);

  const submit = form.handleSubmit(async ({ name, email, password }) => {
    setError(null);
    try {
      await authApi.signUp({ name, email, password, token: uuid });
    } catch (failure) {
      const body = envelopeOf(failure);
      const text =
        typeof body?.message === "string" && body.message
          ? body.message
          : typeof body?.error === "string" && body.error
            ? body.error
            : t("error_registering");
      setError(text);
      return;
    }
    const ok = await loginUser(email, password).catch(() => false);
    if (!ok) setError(t("account_already_exists_login"));
    else void navigate("/");
  });

  const errors = form.formState.errors;
  const message = (key?: string) => (key ? t(key) : undefined);
  return (
    <AuthLayout>
      <h1 className="text-2xl font-semibold">{t("sign_up_invite_title")}</h1>
      <form className="flex flex-col gap-3" noValidate onSubmit={(event) => void submit(event)}>
        <TextField
          label={t("name_text")}
          autoComplete="name"
          required
          error={message(errors.name?.message)}
          {...form.register("name")}
        />
        <TextField
          label={t("email_text")}
          type="email"
          readOnly={locked}
          hint={locked ? t("email_from_invite_locked") : undefined}
          error={message(errors.email?.message)}
          {...form.register("email")}
        />
        <TextField
          label={t("password_text")}
          type="password"
          autoComplete="new-password"
          error={message(errors.password?.message)}
          {...form.register("password")}
        />
        <TextField
          label={t("confirm_password_text")}
          type="password"
          autoComplete="new-password"
          error={message(errors.confirmation?.message)}
          {...form.register("confirmation")}
        />
        <FormError>{error}</FormError>
        <Button type="submit" busy={form.formState.isSubmitting}>
          {t("sign_up_button")}
        </Button>
      </form>
    </AuthLayout>
  );
}
