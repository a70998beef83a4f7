import { useEffect, useState } from "react";
import { useTranslation } from "react-i18next";
import { useNavigate, useParams } from "react-router";
import { Button } from "../../../ui/Button";
import { FormError, TextField } from "../../../ui/Field";
import { envelopeOf } from "../../api/errors";
import { authApi } from "../api";
import { AuthLayout } from "../AuthLayout";
import { useAuth } from "../AuthProvider";
import { invitePasswordProblem } from "../validation";
import { invitedEmail } from "./SignUpScreen";

/** Sign-up by invitation (`/sign-up/invite/:uuid`). */
export function SignUpInviteScreen() {
  const { t } = useTranslation();
  const navigate = useNavigate();
  const { uuid = "" } = useParams();
  const { loginUser } = useAuth();
  const [name, setName] = useState("");
  const [email, setEmail] = useState("");
  const [locked, setLocked] = useState(false);
  const [password, setPassword] = useState("");
  const [confirmation, setConfirmation] = useState("");
  const [error, setError] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);

  useEffect(() => {
    if (!uuid) return;
    authApi.invitation(uuid).then(
      (answer) => {
        const invited = invitedEmail(answer);
        if (invited) {
          setEmail(invited);
          setLocked(true);
        }
      },
      () => undefined,
    );
  }, [uuid]);

  const submit = async (event: { preventDefault: () => void }) => {
    event.preventDefault();
    const problem = invitePasswordProblem(password, confirmation);
    if (problem) {
      setError(t(problem));
      return;
    }
    setBusy(true);
    setError(null);
    try {
      await authApi.signUp({ name: name.trim(), email: email.trim(), password, token: uuid });
    } catch (failure) {
      const body = envelopeOf(failure);
      const text =
        typeof body?.message === "string" && body.message
          ? body.message
          : typeof body?.error === "string" && body.error
            ? body.error
            : t("error_registering");
      setError(text);
      setBusy(false);
      return;
    }
    const ok = await loginUser(email.trim(), password).catch(() => false);
    setBusy(false);
    if (!ok) setError(t("account_already_exists_login"));
    else void navigate("/");
  };

  return (
    <AuthLayout>
      <h1 className="text-2xl font-semibold">{t("sign_up_invite_title")}</h1>
      <form className="flex flex-col gap-3" noValidate onSubmit={(event) => void submit(event)}>
        <TextField
          label={t("name_text")}
          value={name}
          onChange={(e) => setName(e.target.value)}
          autoComplete="name"
          required
        />
        <TextField
          label={t("email_text")}
          type="email"
          value={email}
          readOnly={locked}
          hint={locked ? t("email_from_invite_locked") : undefined}
          onChange={(e) => setEmail(e.target.value)}
        />
        <TextField
          label={t("password_text")}
          type="password"
          value={password}
          onChange={(e) => setPassword(e.target.value)}
          autoComplete="new-password"
        />
        <TextField
          label={t("confirm_password_text")}
          type="password"
          value={confirmation}
          onChange={(e) => setConfirmation(e.target.value)}
          autoComplete="new-password"
        />
        <FormError>{error}</FormError>
        <Button type="submit" busy={busy}>
          {t("sign_up_button")}
        </Button>
      </form>
    </AuthLayout>
  );
}
