import { useQueryClient } from "@tanstack/react-query";
import { useEffect, useRef, useState } from "react";
import { useTranslation } from "react-i18next";
import { useNavigate } from "react-router";
import { useEnterpriseContext } from "@/core/context/EnterpriseProvider";
import { SESSION_KEYS, readText, removeKey, writeText } from "@/core/shared/storage";
import { Button } from "@/ui/Button";
import { BlockingDialog } from "@/ui/Dialog";
import { toast } from "@/ui/toast";
import { completeOnboarding, type OnboardingStatus } from "./api";
import { completionOutcome, parseFailures } from "./completion";
import { celebrationBursts, confettiOn } from "./confetti";
import { celebrationChanged, onboardingStatusKey } from "./queries";

const REPEAT_MS = 8000;
const MAX_DELAY_MS = 2000;

/** Confetti every eight seconds while the page is visible. */
function Confetti() {
  const canvas = useRef<HTMLCanvasElement>(null);
  useEffect(() => {
    if (!canvas.current) return;
    const confetti = confettiOn(canvas.current);
    const timers = new Set<ReturnType<typeof setTimeout>>();
    const round = () => {
      if (document.visibilityState !== "visible") return;
      for (const burst of celebrationBursts()) {
        const timer = setTimeout(() => {
          timers.delete(timer);
          confetti.fire(burst);
        }, Math.random() * MAX_DELAY_MS);
        timers.add(timer);
      }
    };
    round();
    const repeat = setInterval(round, REPEAT_MS);
    return () => {
      clearInterval(repeat);
      for (const timer of timers) clearTimeout(timer);
      confetti.stop();
    };
  }, []);
  return <canvas ref={canvas} aria-hidden="true" className="pointer-events-none fixed inset-0 z-[60]" />;
}

function endCelebration() {
  removeKey("session", SESSION_KEYS.onboardingCelebrate);
  celebrationChanged();
}

/** The dialog that closes the set-up: it cannot be dismissed, only completed. */
export function Celebration() {
  const { t } = useTranslation();
  const navigate = useNavigate();
  const client = useQueryClient();
  const { enterprise } = useEnterpriseContext();
  const [busy, setBusy] = useState(false);

  const start = async () => {
    if (busy || !enterprise) return;
    setBusy(true);
    const failures = parseFailures(readText("session", SESSION_KEYS.onboardingCompleteFailures));
    const result = await completeOnboarding().then(
      (answer) => ({ answer }) as const,
      (error: unknown) => ({ error }) as const,
    );
    const outcome = completionOutcome(result, failures);
    const statusKey = onboardingStatusKey(enterprise.id);
    setBusy(false);
    switch (outcome.kind) {
      case "plan":
      case "support":
        void client.invalidateQueries({ queryKey: statusKey });
        endCelebration();
        if (outcome.kind === "plan") {
          writeText("session", SESSION_KEYS.onboardingCompleteFailures, String(outcome.failures));
          void navigate("/onboarding/plan");
        } else {
          removeKey("session", SESSION_KEYS.onboardingCompleteFailures);
          toast.error(t("onboarding_setup_failed_contact_support"), { duration: 12_000 });
          void navigate("/manage-enterprises");
        }
        return;
      case "retry":
        toast.error(t("something_went_wrong"));
        return;
      case "done":
        client.setQueryData<OnboardingStatus>(statusKey, (old) =>
          old ? { ...old, is_completed: true, completed: "completed" } : old,
        );
        void client.invalidateQueries({ queryKey: statusKey });
        void client.invalidateQueries({ queryKey: ["environments"] });
        void client.invalidateQueries({ queryKey: ["folders"] });
        endCelebration();
        removeKey("session", SESSION_KEYS.onboardingCompleteFailures);
        removeKey("session", SESSION_KEYS.onboardingState);
        if (outcome.legacyPlan) toast.success(t("legacy_plan_migrated_toast"), { duration: 8000 });
        void navigate(`/c/${encodeURIComponent(enterprise.uuid)}`);
    }
  };

  return (
    <>
      <Confetti />
      <BlockingDialog
        open
        title={t("success_text")}
        description={t("onboarding.celebration.message")}
        action={
          <Button busy={busy} onClick={() => void start()}>
            {t("onboarding.celebration.start")}
          </Button>
        }
      />
    </>
  );
}
