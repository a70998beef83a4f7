import { useEffect, useState } from "react";
import { Briefcase, Clock, LayoutGrid, MessageCircle, User, Users } from "lucide-react";
import { useTranslation } from "react-i18next";
import { cn } from "@/ui/cn";
import { useOnboardingContext, useOnboardingNav } from "../OnboardingContext";
import { StepFrame } from "../StepFrame";

const PANELS = [
  { key: "boards", icon: LayoutGrid },
  { key: "chat", icon: MessageCircle },
  { key: "team", icon: Users },
] as const;
const PANEL_MS = 3200;

/** The welcome: three rotating feature panels and "Começar agora". */
export function WelcomeStep() {
  const { t } = useTranslation();
  const nav = useOnboardingNav();
  const [panel, setPanel] = useState(0);
  useEffect(() => {
    const timer = setInterval(() => setPanel((index) => (index + 1) % PANELS.length), PANEL_MS);
    return () => clearInterval(timer);
  }, []);
  const current = PANELS[panel] ?? PANELS[0];
  const Icon = current.icon;
  return (
    <StepFrame
      title={t("onboarding.welcome.title")}
      description={t("onboarding.steps.welcome.description")}
      onContinue={() => void nav.goNext()}
      continueLabel={t("onboarding.welcome.cta")}
    >
      <span className="inline-flex w-fit items-center gap-1 rounded-full bg-brand-50 px-3 py-1 text-sm font-medium text-brand-700 dark:bg-zinc-800 dark:text-brand-100">
        <Clock size={14} aria-hidden="true" />
        {t("onboarding.welcome.time_badge")}
      </span>
      <div
        className="flex min-h-32 items-center gap-4 rounded-xl border border-zinc-200 bg-zinc-50 p-5 dark:border-zinc-800 dark:bg-zinc-900"
        aria-live="off"
      >
        <Icon size={32} aria-hidden="true" className="shrink-0 text-brand-600" />
        <div>
          <p className="font-semibold">{t(`onboarding.welcome.panel_${current.key}_title`)}</p>
          <p className="text-sm text-zinc-600 dark:text-zinc-400">
            {t(`onboarding.welcome.panel_${current.key}_text`)}
          </p>
        </div>
      </div>
      <ol className="flex flex-col gap-2 text-sm">
        {(["one", "two", "three"] as const).map((step, index) => (
          <li key={step} className="flex items-center gap-2">
            <span className="flex h-6 w-6 items-center justify-center rounded-full bg-brand-600 text-xs font-semibold text-white">
              {index + 1}
            </span>
            {t(`onboarding.welcome.quick_${step}`)}
          </li>
        ))}
      </ol>
    </StepFrame>
  );
}

/** How the workspace will be used; choosing a card stores it and goes on. */
export function UsageTypeStep() {
  const { t } = useTranslation();
  const nav = useOnboardingNav();
  const { draft, setUsageType } = useOnboardingContext();
  const choose = (usageType: "individual" | "business") => {
    setUsageType(usageType);
    void nav.goNext();
  };
  return (
    <StepFrame
      title={t("onboarding.steps.usage_type.label")}
      description={t("onboarding.steps.usage_type.description")}
      onContinue={() => void nav.goNext()}
      continueDisabled={!draft.usageType}
    >
      <div
        role="radiogroup"
        aria-label={t("onboarding.steps.usage_type.label")}
        className="grid gap-3 sm:grid-cols-2"
      >
        {(
          [
            ["individual", User],
            ["business", Briefcase],
          ] as const
        ).map(([type, Icon]) => {
          const chosen = draft.usageType === type;
          return (
            <button
              key={type}
              type="button"
              role="radio"
              aria-checked={chosen}
              onClick={() => choose(type)}
              className={cn(
                "flex flex-col items-start gap-2 rounded-xl border p-4 text-left focus-visible:outline-2 focus-visible:outline-brand-500",
                chosen
                  ? "border-brand-600 bg-brand-50 dark:bg-zinc-800"
                  : "border-zinc-200 hover:bg-zinc-50 dark:border-zinc-700 dark:hover:bg-zinc-900",
              )}
            >
              <Icon size={24} aria-hidden="true" className="text-brand-600" />
              <span className="font-semibold">{t(`onboarding.usage_type.${type}_label`)}</span>
              <span className="text-sm text-zinc-600 dark:text-zinc-400">
                {t(`onboarding.usage_type.${type}_text`)}
              </span>
            </button>
          );
        })}
      </div>
    </StepFrame>
  );
}
