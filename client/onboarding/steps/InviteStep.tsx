import { useQueryClient } from "@tanstack/react-query";
import { X } from "lucide-react";
import { useId, useState } from "react";
import { useTranslation } from "react-i18next";
import { useEnterpriseContext } from "@/core/context/EnterpriseProvider";
import { Button } from "@/ui/Button";
import { inputClass } from "@/ui/Field";
import { toast } from "@/ui/toast";
import { inviteMembers, skipInvites, type InviteEntry } from "../api";
import { checkInvite, INVITE_ROLES } from "../forms";
import { useOnboardingContext, useOnboardingNav } from "../OnboardingContext";
import { putStatus } from "../queries";
import { StepFrame } from "../StepFrame";

/** Team invitations: addresses with a role each, sent together when the step continues. */
export function InviteStep() {
  const { t } = useTranslation();
  const nav = useOnboardingNav();
  const client = useQueryClient();
  const { enterprise } = useEnterpriseContext();
  const { draft, addInvite, removeInvite } = useOnboardingContext();
  const [email, setEmail] = useState("");
  const [role, setRole] = useState<string>("member");
  const [error, setError] = useState<string | undefined>();
  const emailId = useId();
  const roleId = useId();

  /** Adds the typed address; quietly (no message) when leaving the field. */
  const add = (quiet: boolean): InviteEntry[] => {
    const address = email.trim();
    const check = checkInvite(address, draft.invites);
    if (check === "ok") {
      addInvite(address, role);
      setEmail("");
      setError(undefined);
      return [...draft.invites, { email: address, role }];
    }
    if (!quiet && address !== "")
      setError(
        t(
          check === "duplicate"
            ? "onboarding.invite.email_already_added"
            : check === "full"
              ? "onboarding.invite.too_many"
              : "onboarding.invite.email_invalid",
        ),
      );
    return draft.invites;
  };

  const send = async () => {
    const invites = add(true);
    try {
      // Continuing without anyone still records the step, so the next status goes on.
      const answer = invites.length > 0 ? await inviteMembers(invites) : await skipInvites();
      if (enterprise) putStatus(client, enterprise.id, answer.status);
    } catch (failure) {
      toast.error(t("onboarding.invite.send_error"));
      throw failure;
    }
  };

  return (
    <StepFrame
      title={t("onboarding.steps.invite_member.label")}
      description={t("onboarding.steps.invite_member.description")}
      onContinue={() => void nav.goNext(send)}
      continueLabel={
        draft.invites.length === 0 && email.trim() === "" ? t("onboarding.invite.skip") : undefined
      }
    >
      <div className="flex flex-col gap-2">
        <div className="flex flex-wrap items-end gap-2">
          <div className="flex min-w-56 flex-1 flex-col gap-1">
            <label htmlFor={emailId} className="text-sm font-medium">
              {t("onboarding.invite.email_label")}
            </label>
            <input
              id={emailId}
              type="email"
              value={email}
              maxLength={254}
              placeholder={t("onboarding.invite.email_placeholder")}
              aria-invalid={error ? true : undefined}
              aria-describedby={error ? `${emailId}-error` : undefined}
              className={inputClass}
              onChange={(event) => {
                setEmail(event.target.value);
                setError(undefined);
              }}
              onKeyDown={(event) => {
                if (event.key === "Enter") {
                  event.preventDefault();
                  add(false);
                }
              }}
              onBlur={() => add(true)}
            />
          </div>
          <div className="flex flex-col gap-1">
            <label htmlFor={roleId} className="text-sm font-medium">
              {t("onboarding.invite.role_label")}
            </label>
            <select
              id={roleId}
              value={role}
              onChange={(event) => setRole(event.target.value)}
              className={inputClass}
            >
              {INVITE_ROLES.map((value) => (
                <option key={value} value={value}>
                  {t(`onboarding.role.${value}`)}
                </option>
              ))}
            </select>
          </div>
          <Button
            variant="secondary"
            onMouseDown={(event) => event.preventDefault()}
            onClick={() => add(false)}
          >
            {t("onboarding.invite.add")}
          </Button>
        </div>
        {error ? (
          <p id={`${emailId}-error`} role="alert" className="text-sm text-red-600 dark:text-red-400">
            {error}
          </p>
        ) : null}
      </div>
      <ul aria-label={t("onboarding.invite.list_label")} className="flex flex-col gap-2">
        {draft.invites.map((invite) => (
          <li
            key={invite.email}
            className="flex items-center gap-3 rounded-lg border border-zinc-200 px-3 py-2 dark:border-zinc-700"
          >
            <span className="flex-1 truncate">{invite.email}</span>
            <span className="text-sm text-zinc-600 dark:text-zinc-400">
              {t(`onboarding.role.${invite.role}`)}
            </span>
            <button
              type="button"
              aria-label={t("onboarding.invite.remove", { email: invite.email })}
              onClick={() => removeInvite(invite.email)}
              className="rounded-md p-1 text-zinc-500 hover:bg-zinc-100 focus-visible:outline-2 focus-visible:outline-brand-500 dark:hover:bg-zinc-800"
            >
              <X size={16} aria-hidden="true" />
            </button>
          </li>
        ))}
      </ul>
    </StepFrame>
  );
}
