import { zodResolver } from "@hookform/resolvers/zod";
import { forwardRef, useId, useState, type InputHTMLAttributes } from "react";
import { useForm } from "react-hook-form";
import { useTranslation } from "react-i18next";
import { toast } from "../ui/toast";
import { useAuth } from "../core/auth/AuthProvider";
import { Button } from "../ui/Button";
import { inputClass } from "../ui/Field";
import { changePassword, serverFieldError } from "./api";
import { changePasswordSchema, type ChangePasswordForm } from "./passwordForm";

interface PasswordFieldProps extends InputHTMLAttributes<HTMLInputElement> {
  label: string;
  hint?: string;
  error?: string | undefined;
}

/** A password input with a show/hide toggle, its hint and its error tied to it. */
const PasswordField = forwardRef<HTMLInputElement, PasswordFieldProps>(function PasswordField(
  { label, hint, error, ...rest },
  ref,
) {
  const { t } = useTranslation();
  const id = useId();
  const [shown, setShown] = useState(false);
  const describedBy = [error ? `${id}-error` : null, hint ? `${id}-hint` : null].filter(Boolean).join(" ");
  return (
    <div className="flex flex-col gap-1">
      <label htmlFor={id} className="text-sm font-medium">
        {label}
      </label>
      <div className="relative">
        <input
          ref={ref}
          id={id}
          type={shown ? "text" : "password"}
          aria-invalid={error ? true : undefined}
          aria-describedby={describedBy || undefined}
          className={`${inputClass} pr-20`}
          {...rest}
        />
        <button
          type="button"
          aria-pressed={shown}
          aria-label={t(shown ? "hide_password" : "show_password")}
          onClick={() => setShown((value) => !value)}
          className="absolute inset-y-1 right-1 rounded px-2 text-xs text-zinc-600 hover:bg-zinc-100 focus-visible:outline-2 focus-visible:outline-brand-500 dark:text-zinc-300 dark:hover:bg-zinc-800"
        >
          {t(shown ? "hide_text" : "show_text")}
        </button>
      </div>
      {hint ? (
        <p id={`${id}-hint`} className="text-xs text-zinc-500 dark:text-zinc-400">
          {hint}
        </p>
      ) : null}
      {error ? (
        <p id={`${id}-error`} role="alert" className="text-sm text-red-600 dark:text-red-400">
          {error}
        </p>
      ) : null}
    </div>
  );
});

/**
 * The password change. "Salvar" keeps the other sessions; "Salvar e deslogar todos" ends
 * them on the server and then signs this window out too.
 */
export function SecurityTab() {
  const { t } = useTranslation();
  const { logoutContext } = useAuth();
  const [running, setRunning] = useState<"save" | "logout" | null>(null);
  const form = useForm<ChangePasswordForm>({
    resolver: zodResolver(changePasswordSchema),
    defaultValues: { current: "", next: "", confirmation: "" },
  });
  const errors = form.formState.errors;
  const message = (error: { message?: string; type?: string } | undefined) =>
    error?.message ? (error.type === "server" ? error.message : t(error.message)) : undefined;

  const submit = (logoutOthers: boolean) =>
    form.handleSubmit(async ({ current, next }) => {
      setRunning(logoutOthers ? "logout" : "save");
      try {
        await changePassword(current, next, logoutOthers);
      } catch (error) {
        setRunning(null);
        // The server judges the new password by the same rule; its word is shown as it stands.
        const problem = serverFieldError(error, "passwordNew");
        if (problem) form.setError("next", { type: "server", message: problem }, { shouldFocus: true });
        else
          form.setError(
            "current",
            { type: "rule", message: "invalid_current_password" },
            { shouldFocus: true },
          );
        return;
      }
      setRunning(null);
      form.reset();
      if (logoutOthers) {
        toast.success(t("password_changed_and_others_logged_out"));
        logoutContext();
      } else {
        toast.success(t("password_changed_successfully"));
      }
    });

  return (
    <section aria-labelledby="security-title" className="flex max-w-md flex-col gap-4">
      <div>
        <h3 id="security-title" className="font-semibold">
          {t("change_password")}
        </h3>
        <p className="text-sm text-zinc-600 dark:text-zinc-400">
          {t("profile_security_tab_password_description")}
        </p>
      </div>
      <form noValidate className="flex flex-col gap-4" onSubmit={(event) => void submit(false)(event)}>
        <PasswordField
          label={t("current_password")}
          hint={t("current_password_hint")}
          autoComplete="current-password"
          error={message(errors.current)}
          {...form.register("current")}
        />
        <PasswordField
          label={t("new_password")}
          hint={t("new_password_hint")}
          autoComplete="new-password"
          error={message(errors.next)}
          {...form.register("next")}
        />
        <PasswordField
          label={t("confirm_password")}
          autoComplete="new-password"
          error={message(errors.confirmation)}
          {...form.register("confirmation")}
        />
        <div className="flex flex-wrap gap-2">
          <Button type="submit" busy={running === "save"} disabled={running !== null}>
            {running === "save" ? t("saving_text") : t("save_text")}
          </Button>
          <Button
            type="button"
            variant="secondary"
            busy={running === "logout"}
            disabled={running !== null}
            onClick={(event) => void submit(true)(event)}
          >
            {running === "logout" ? t("saving_text") : t("save_and_logout_others")}
          </Button>
        </div>
      </form>
    </section>
  );
}
