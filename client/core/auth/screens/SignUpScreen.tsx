import { zodResolver } from "@hookform/resolvers/zod";
import { useEffect, useState } from "react";
import { Controller, useForm } from "react-hook-form";
import { useTranslation } from "react-i18next";
import { Link, useNavigate, useSearchParams } from "react-router";
import { Button } from "@/ui/Button";
import { FormError, TextField } from "@/ui/Field";
import { PhoneField } from "@/ui/PhoneField";
import { envelopeOf } from "@/core/api/errors";
import { buildPath } from "@/core/shared/paths";
import { LOCAL_KEYS, writeText } from "@/core/shared/storage";
import { authApi } from "../api";
import { AuthLayout } from "../AuthLayout";
import { useAuth } from "../AuthProvider";
import { serverLanguage } from "../session";
import { signUpSchema } from "../signUpValidation";

interface Form {
  name: string;
  email: string;
  phone: string;
  password: string;
  confirmPassword: string;
  terms: boolean;
}

const FIELDS = ["name", "email", "phone", "password", "confirmPassword", "terms"] as const;

/** The invited e-mail of an invitation answer, when there is one. */
export function invitedEmail(answer: unknown): string | null {
  if (!answer || typeof answer !== "object") return null;
  const record = answer as { email?: unknown; invitation?: { email?: unknown }; data?: { email?: unknown } };
  const email = record.email ?? record.invitation?.email ?? record.data?.email;
  return typeof email === "string" && email.trim() !== "" ? email.trim() : null;
}

/** Per-field messages of a refused sign-up: `error.fields` [{field, error}]. */
export function fieldErrors(body: unknown): { field: string; error: string }[] {
  const fields = (body as { error?: { fields?: unknown } } | null)?.error?.fields;
  if (!Array.isArray(fields)) return [];
  return fields.filter(
    (entry): entry is { field: string; error: string } =>
      !!entry &&
      typeof entry === "object" &&
      typeof (entry as { field?: unknown }).field === "string" &&
      typeof (entry as { error?: unknown }).error === "string",
  );
}

/** Sign-up (`/sign-up`; `invite`, `invite_connection`, `plan`). */
export function SignUpScreen() {
  const { t, i18n } = useTranslation();
  const navigate = useNavigate();
  const [params] = useSearchParams();
  const { loginUser } = useAuth();
  const invite = params.get("invite");
  const inviteConnection = params.get("invite_connection");
  const [lockedEmail, setLockedEmail] = useState<string | null>(null);
  const [formError, setFormError] = useState<string | null>(null);
  const form = useForm<Form>({
    resolver: zodResolver(signUpSchema),
    defaultValues: { name: "", email: "", phone: "", password: "", confirmPassword: "", terms: false },
  });

  useEffect(() => {
    if (!invite) return;
    authApi.invitation(invite).then(
      (answer) => {
        const email = invitedEmail(answer);
        if (email) {
          form.setValue("email", email);
          setLockedEmail(email);
        }
      },
      () => undefined,
    );
  }, [invite, form]);

  const submit = form.handleSubmit(async (values) => {
    setFormError(null);
    try {
      await authApi.signUp({
        name: values.name.trim(),
        email: values.email.trim(),
        phone: values.phone.trim(),
        password: values.password,
        token: invite,
        plan_slug: params.get("plan"),
        ...(inviteConnection ? { invite_connection_uuid: inviteConnection } : {}),
        lang: serverLanguage(i18n.language),
      });
    } catch (error) {
      const body = envelopeOf(error);
      const perField = fieldErrors(body);
      if (perField.length > 0) {
        for (const { field, error: text } of perField) {
          const name = (FIELDS as readonly string[]).includes(field) ? (field as keyof Form) : null;
          if (name) form.setError(name, { message: text });
          else setFormError(text);
        }
      } else {
        setFormError(
          typeof body?.message === "string" && body.message ? body.message : t("error_signup_email_message"),
        );
      }
      return;
    }
    writeText("local", LOCAL_KEYS.showWelcomeOnboarding, "1");
    await loginUser(values.email.trim(), values.password).catch(() => false);
    void navigate("/");
  });

  const errors = form.formState.errors;
  const message = (key?: string) => (key ? t(key) : undefined);
  return (
    <AuthLayout>
      <h1 className="text-2xl font-semibold">{t("sign_up_title")}</h1>
      <form className="flex flex-col gap-3" noValidate onSubmit={(event) => void submit(event)}>
        <TextField
          label={t("name_text")}
          autoComplete="name"
          error={message(errors.name?.message)}
          {...form.register("name")}
        />
        <TextField
          label={t("email_text")}
          type="email"
          autoComplete="email"
          readOnly={lockedEmail !== null}
          title={lockedEmail !== null ? t("email_from_invite_locked") : undefined}
          hint={lockedEmail !== null ? t("email_from_invite_locked") : undefined}
          error={message(errors.email?.message)}
          {...form.register("email")}
        />
        <Controller
          name="phone"
          control={form.control}
          render={({ field }) => (
            <PhoneField
              label={t("phone_text")}
              name={field.name}
              value={field.value}
              onChange={field.onChange}
              onBlur={field.onBlur}
              error={message(errors.phone?.message)}
            />
          )}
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
          error={message(errors.confirmPassword?.message)}
          {...form.register("confirmPassword")}
        />
        <label className="flex items-start gap-2 text-sm">
          <input
            type="checkbox"
            className="mt-1 accent-brand-600"
            aria-invalid={errors.terms ? true : undefined}
            {...form.register("terms")}
          />
          <span>{t("accept_terms")}</span>
        </label>
        {errors.terms?.message ? (
          <p role="alert" className="text-sm text-red-600 dark:text-red-400">
            {t(errors.terms.message)}
          </p>
        ) : null}
        <FormError>{formError}</FormError>
        <Button type="submit" busy={form.formState.isSubmitting}>
          {t("sign_up_button")}
        </Button>
      </form>
      <Link
        to={buildPath("/login", {}, { invite: invite ?? undefined })}
        className="text-center text-sm text-brand-600 hover:underline dark:text-brand-100"
      >
        {t("have_account_sign_in")}
      </Link>
    </AuthLayout>
  );
}
