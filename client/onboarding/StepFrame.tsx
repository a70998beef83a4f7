import type { ReactNode } from "react";
import { useTranslation } from "react-i18next";
import { Button } from "@/ui/Button";
import { useOnboardingNav } from "./OnboardingContext";

/** One step's page: its title and text, its content, and the back and continue buttons. */
export function StepFrame({
  title,
  description,
  children,
  onContinue,
  continueLabel,
  continueDisabled,
  busy,
}: {
  title: ReactNode;
  description?: ReactNode;
  children?: ReactNode;
  onContinue?: () => void;
  continueLabel?: string;
  continueDisabled?: boolean;
  busy?: boolean;
}) {
  const { t } = useTranslation();
  const nav = useOnboardingNav();
  return (
    <section aria-labelledby="onboarding-step-title" className="mx-auto flex w-full max-w-xl flex-col gap-6">
      <div>
        <h1 id="onboarding-step-title" className="text-2xl font-semibold">
          {title}
        </h1>
        {description ? <p className="mt-2 text-zinc-600 dark:text-zinc-400">{description}</p> : null}
      </div>
      {children}
      <div className="flex items-center justify-between gap-3">
        {nav.canGoBack ? (
          <Button variant="ghost" onClick={nav.goBack} disabled={nav.isNavigating || busy}>
            {t("onboarding.back")}
          </Button>
        ) : (
          <span />
        )}
        {onContinue ? (
          <Button
            onClick={onContinue}
            disabled={continueDisabled || nav.isNavigating || busy}
            busy={busy || nav.isNavigating}
          >
            {continueLabel ?? t("onboarding.continue")}
          </Button>
        ) : null}
      </div>
    </section>
  );
}
