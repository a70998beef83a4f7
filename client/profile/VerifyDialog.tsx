import { useState } from "react";
import { useTranslation } from "react-i18next";
import { toast } from "../ui/toast";
import { Button } from "../ui/Button";
import { CodeInput } from "../ui/CodeInput";
import { Dialog } from "../ui/Dialog";
import { FormError } from "../ui/Field";
import type { Profile } from "./api";
import { confirmCode, requestCode, requestFailure, type ContactKind } from "./contact";

/** The six-digit proof of a new e-mail or phone; the sixth digit submits at once. */
export function VerifyDialog({
  kind,
  target,
  value,
  onClose,
  onVerified,
}: {
  kind: ContactKind;
  target: string;
  /** The e-mail or phone the code was sent to, for "resend". */
  value: string;
  onClose: () => void;
  onVerified: (user: Profile) => void;
}) {
  const { t } = useTranslation();
  const [code, setCode] = useState("");
  const [error, setError] = useState<string | null>(null);
  const [checking, setChecking] = useState(false);
  const [sending, setSending] = useState(false);

  const submit = async (typed: string) => {
    if (typed.length !== 6 || checking) return;
    setChecking(true);
    setError(null);
    try {
      const user = await confirmCode(kind, typed);
      toast.success(t(kind === "email" ? "email_verified_success" : "phone_verified_success"));
      onVerified(user);
    } catch (failure) {
      setError(requestFailure(failure) ?? t("invalid_code"));
      setCode("");
    } finally {
      setChecking(false);
    }
  };

  const resend = async () => {
    setSending(true);
    try {
      await requestCode(kind, value);
      toast.success(t("code_resent"));
    } catch (failure) {
      toast.error(requestFailure(failure) ?? t("something_went_wrong"));
    } finally {
      setSending(false);
    }
  };

  return (
    <Dialog
      open
      onOpenChange={(open) => (open ? undefined : onClose())}
      title={t(kind === "email" ? "verify_email_title" : "verify_phone_title")}
      description={t("verify_code_sent_to", { target })}
      closeLabel={t("close_text")}
    >
      <form
        className="flex flex-col gap-4"
        onSubmit={(event) => {
          event.preventDefault();
          void submit(code);
        }}
      >
        <CodeInput
          value={code}
          onChange={setCode}
          onComplete={(full) => void submit(full)}
          label={t("verification_code_label")}
          disabled={checking}
          grouped
        />
        <FormError>{error}</FormError>
        <div className="flex flex-wrap items-center justify-between gap-2">
          <Button type="button" variant="link" disabled={sending} onClick={() => void resend()}>
            {sending ? t("sending_text") : t("resend_code")}
          </Button>
          <div className="flex gap-2">
            <Button type="button" variant="secondary" onClick={onClose}>
              {t("cancel_text")}
            </Button>
            <Button type="submit" disabled={code.length !== 6 || checking}>
              {checking ? t("verifying_text") : t("verify_text")}
            </Button>
          </div>
        </div>
      </form>
    </Dialog>
  );
}
