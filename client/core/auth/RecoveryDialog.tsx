import { format } from "date-fns";
import { ptBR, enUS } from "date-fns/locale";
import { useState } from "react";
import { useTranslation } from "react-i18next";
import { useNavigate } from "react-router";
import { toast } from "@/ui/toast";
import { Button } from "@/ui/Button";
import { CodeInput } from "@/ui/CodeInput";
import { Dialog } from "@/ui/Dialog";
import { FormError } from "@/ui/Field";
import { statusOf } from "../api/errors";
import { parseServerDate } from "../shared/dates";
import { statusToMessage } from "../shared/status";
import { authApi } from "./api";
import { useAuth } from "./AuthProvider";
import { asSessionRecord, recoveryDeadline } from "./session";

export interface RecoverableBody {
  message?: unknown;
  error?: unknown;
  deleted_at?: unknown;
}

const VALIDATE_MESSAGES = { 410: "expired_code_error", 403: "invalid_code_error" };
const RECOVER_MESSAGES = { 400: "invalid_code_error", 410: "expired_code_error" };

/** Recovery of an account that is being deleted, opened by a refused sign-in. */
export function RecoveryDialog({
  email,
  body,
  onClose,
}: {
  email: string;
  body: RecoverableBody | null;
  onClose: () => void;
}) {
  const { t, i18n } = useTranslation();
  const navigate = useNavigate();
  const { applyAuthSession } = useAuth();
  const [step, setStep] = useState<"confirm" | "code">("confirm");
  const [code, setCode] = useState("");
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);

  const close = () => {
    setStep("confirm");
    setCode("");
    setError(null);
    onClose();
  };

  const message =
    typeof body?.message === "string" ? body.message : typeof body?.error === "string" ? body.error : "";
  const deadline = recoveryDeadline(message);
  const deletedAt = parseServerDate(body?.deleted_at);
  const locale = i18n.language.startsWith("en") ? enUS : ptBR;
  const pattern = locale === enUS ? "MM/dd/yyyy 'at' HH:mm" : "dd/MM/yyyy 'às' HH:mm";
  const date = deletedAt ? format(deletedAt, pattern, { locale }) : "-";

  const requestCode = async () => {
    setBusy(true);
    try {
      await authApi.requestRecovery(email);
      toast.success(t("recovery_email_sent"));
      setStep("code");
    } catch {
      toast.error(t("recover_account_error_generic"));
    } finally {
      setBusy(false);
    }
  };

  const validate = async (value: string) => {
    if (busy) return;
    setBusy(true);
    setError(null);
    try {
      await authApi.validateRecovery(email, value);
    } catch (failure) {
      setError(t(statusToMessage(VALIDATE_MESSAGES, "recover_account_error_generic", statusOf(failure))));
      setBusy(false);
      return;
    }
    try {
      const record = asSessionRecord(await authApi.recover({ email, token: value }));
      if (!record) throw new Error("unexpected answer");
      applyAuthSession(record);
      toast.success(t("account_restored_success"));
      void navigate("/", { replace: true });
    } catch (failure) {
      setError(t(statusToMessage(RECOVER_MESSAGES, "recover_account_error_generic", statusOf(failure))));
    } finally {
      setBusy(false);
    }
  };

  return (
    <Dialog
      open={body !== null}
      onOpenChange={(open) => !open && close()}
      title={step === "confirm" ? t("account_in_deletion_process") : t("code_label")}
      description={step === "confirm" ? t("account_in_deletion_desc") : t("recovery_code_sent_to_email")}
      closeLabel={t("close_text")}
    >
      {step === "confirm" ? (
        <div className="flex flex-col gap-3 text-sm">
          <h3 className="font-semibold">{t("deadline_recovery")}</h3>
          <p>
            {deadline.kind === "text"
              ? deadline.text
              : t(deadline.kind === "days" ? "recovery_days" : "recovery_day", { count: deadline.count })}
          </p>
          <p>{t("solicitation_date", { date })}</p>
          <p className="text-zinc-600 dark:text-zinc-400">{t("desc_recovery")}</p>
          <Button busy={busy} onClick={() => void requestCode()}>
            {t("recover_account_button")}
          </Button>
        </div>
      ) : (
        <div className="flex flex-col gap-3">
          <CodeInput
            label={t("code_label")}
            mode="alphanumeric"
            grouped
            value={code}
            onChange={setCode}
            onComplete={(value) => void validate(value)}
            disabled={busy}
          />
          <FormError>{error}</FormError>
        </div>
      )}
    </Dialog>
  );
}
