import { useQueryClient } from "@tanstack/react-query";
import { useEffect, useRef } from "react";
import { useTranslation } from "react-i18next";
import { useNavigate } from "react-router";
import { useEnterpriseContext } from "@/core/context/EnterpriseProvider";
import { SESSION_KEYS, writeText } from "@/core/shared/storage";
import { Spinner } from "@/ui/Feedback";
import { toast } from "@/ui/toast";
import { continueWithoutPlan } from "../api";
import { useOnboardingNav } from "../OnboardingContext";
import { celebrationChanged, navigateWhenReady, putStatus } from "../queries";
import { StepFrame } from "../StepFrame";

/** The plan step: until plans are sold here, the workspace continues without one. */
export function PlanStep() {
  const { t } = useTranslation();
  const nav = useOnboardingNav();
  const client = useQueryClient();
  const { enterprise } = useEnterpriseContext();
  const save = async () => {
    try {
      const answer = await continueWithoutPlan();
      if (enterprise) putStatus(client, enterprise.id, answer.status);
    } catch (failure) {
      toast.error(t("something_went_wrong"));
      throw failure;
    }
  };
  return (
    <StepFrame
      title={t("onboarding.steps.plan.label")}
      description={t("onboarding.steps.plan.description")}
      onContinue={() => void nav.goNext(save)}
      continueLabel={t("onboarding.plan.continue_without_plan")}
    >
      <p className="rounded-lg border border-zinc-200 p-4 text-sm text-zinc-700 dark:border-zinc-700 dark:text-zinc-300">
        {t("onboarding.plan.none_needed")}
      </p>
    </StepFrame>
  );
}

/** Done: the celebration is due, and the window goes to the new workspace once it is served. */
export function TipsStep() {
  const { t } = useTranslation();
  const navigate = useNavigate();
  const { enterprise } = useEnterpriseContext();
  const started = useRef(false);
  useEffect(() => {
    if (started.current) return;
    started.current = true;
    if (!enterprise) {
      void navigate("/", { replace: true });
      return;
    }
    writeText("session", SESSION_KEYS.onboardingCelebrate, "true");
    celebrationChanged();
    void navigateWhenReady(enterprise.uuid, (path) => void navigate(path, { replace: true }));
  }, [enterprise, navigate]);
  return (
    <div className="flex flex-1 items-center justify-center">
      <Spinner label={t("onboarding.steps.tips.description")} />
    </div>
  );
}
