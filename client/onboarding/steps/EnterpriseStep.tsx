import { useQueryClient } from "@tanstack/react-query";
import { useEffect, useId, useMemo, useState } from "react";
import { useTranslation } from "react-i18next";
import { useEnterpriseContext } from "@/core/context/EnterpriseProvider";
import { asEnterprise } from "@/core/context/model";
import { TextField } from "@/ui/Field";
import { saveEnterpriseStep } from "../api";
import { NAME_LIMIT } from "../forms";
import { useOnboardingContext, useOnboardingNav } from "../OnboardingContext";
import { putStatus } from "../queries";
import { StepFrame } from "../StepFrame";

const LOGO_TYPES = ["image/png", "image/jpeg", "image/gif"];
const LOGO_MAX_BYTES = 2 * 1024 * 1024;

/** The local address of the chosen logo, released when it changes. */
function usePreview(file: File | null): string | null {
  const url = useMemo(() => (file ? URL.createObjectURL(file) : null), [file]);
  useEffect(
    () => () => {
      if (url) URL.revokeObjectURL(url);
    },
    [url],
  );
  return url;
}

/** The workspace's name and logo. */
export function EnterpriseStep() {
  const { t } = useTranslation();
  const nav = useOnboardingNav();
  const client = useQueryClient();
  const { enterprise, applyEnterpriseState } = useEnterpriseContext();
  const { draft, setEnterprise, logo, setLogo, setAutoConnection } = useOnboardingContext();
  const [logoError, setLogoError] = useState<string | undefined>();
  const preview = usePreview(logo);
  const fileId = useId();
  const wording = draft.usageType === "business" ? "business" : "individual";
  const name = draft.enterprise.name;
  const shown = preview ?? draft.enterprise.avatarPreview;

  const pick = (file: File | undefined) => {
    if (!file) return;
    if (!LOGO_TYPES.includes(file.type)) return setLogoError(t("onboarding.enterprise.avatar_type_error"));
    if (file.size > LOGO_MAX_BYTES) return setLogoError(t("onboarding.enterprise.avatar_size_error"));
    setLogoError(undefined);
    setLogo(file);
  };

  const save = async () => {
    try {
      const answer = await saveEnterpriseStep(name.trim(), logo);
      setEnterprise({ uuid: answer.enterprise.uuid, name: answer.enterprise.name });
      const applied = asEnterprise({ ...(enterprise ?? {}), ...answer.enterprise });
      if (applied) applyEnterpriseState(applied);
      if (answer.auto_accepted_connection) setAutoConnection(answer.auto_accepted_connection);
      if (enterprise) putStatus(client, enterprise.id, answer.status);
      void client.invalidateQueries({ queryKey: ["enterprises"] });
    } catch (error) {
      // The server keeps its stage, and the next status brings the user back to this step.
      console.warn("[kvor] onboarding name step not saved", error);
    }
  };

  return (
    <StepFrame
      title={t(`onboarding.enterprise.${wording}_title`)}
      description={t(`onboarding.enterprise.${wording}_description`)}
      onContinue={() => void nav.goNext(save)}
      continueDisabled={name.trim() === ""}
    >
      <TextField
        label={t(`onboarding.enterprise.${wording}_name_label`)}
        value={name}
        maxLength={NAME_LIMIT}
        required
        autoFocus
        onChange={(event) => setEnterprise({ name: event.target.value })}
        onKeyDown={(event) => {
          if (event.key === "Enter" && name.trim() !== "") void nav.goNext(save);
        }}
      />
      <div className="flex items-center gap-4">
        <span className="flex h-16 w-16 shrink-0 items-center justify-center overflow-hidden rounded-xl border border-zinc-200 bg-zinc-50 text-xl font-semibold dark:border-zinc-700 dark:bg-zinc-900">
          {shown ? (
            <img
              src={shown}
              alt={t("onboarding.enterprise.avatar_preview")}
              className="h-full w-full object-cover"
            />
          ) : (
            <span aria-hidden="true">{name.trim().charAt(0).toUpperCase() || "?"}</span>
          )}
        </span>
        <div className="flex flex-col gap-1">
          <label
            htmlFor={fileId}
            className="w-fit cursor-pointer rounded-md border border-zinc-300 px-3 py-1.5 text-sm font-medium hover:bg-zinc-50 focus-within:outline-2 focus-within:outline-brand-500 dark:border-zinc-700 dark:hover:bg-zinc-800"
          >
            {t("onboarding.enterprise.avatar_label")}
            <input
              id={fileId}
              type="file"
              accept={LOGO_TYPES.join(",")}
              className="sr-only"
              aria-describedby={`${fileId}-hint`}
              onChange={(event) => pick(event.target.files?.[0])}
            />
          </label>
          <p id={`${fileId}-hint`} className="text-xs text-zinc-500 dark:text-zinc-400">
            {t("onboarding.enterprise.avatar_hint")}
          </p>
          {logoError ? (
            <p role="alert" className="text-sm text-red-600 dark:text-red-400">
              {logoError}
            </p>
          ) : null}
        </div>
      </div>
    </StepFrame>
  );
}
