import { useQueryClient } from "@tanstack/react-query";
import { Check } from "lucide-react";
import { AlertDialog, DropdownMenu } from "radix-ui";
import { useCallback, useEffect, useMemo, useRef, useState, type ReactNode } from "react";
import { useTranslation } from "react-i18next";
import { Link, useLocation, useNavigate } from "react-router";
import { useAuth } from "@/core/auth/AuthProvider";
import { FirstEnterpriseScreen } from "@/core/context/FirstEnterpriseScreen";
import { enterpriseHomePath, switchEnterprise } from "@/core/context/enterpriseActions";
import { useEnterpriseContext } from "@/core/context/EnterpriseProvider";
import type { Enterprise } from "@/core/context/model";
import { useEnterpriseList } from "@/core/context/queries";
import { AccountMenu, menuItemClass } from "@/core/frame/layout/HeaderLayout";
import { LOCAL_KEYS, SESSION_KEYS, removeKey, readText } from "@/core/shared/storage";
import { deleteEnterprise } from "@/manage/api";
import { invalidateWorkspaceLists } from "@/manage/queries";
import { Button } from "@/ui/Button";
import { cn } from "@/ui/cn";
import { Spinner } from "@/ui/Feedback";
import { LanguageSwitcher } from "@/ui/LanguageSwitcher";
import { toast } from "@/ui/toast";
import {
  OnboardingNavContext,
  OnboardingProvider,
  useOnboardingContext,
  type OnboardingNav,
} from "./OnboardingContext";
import { navigateWhenReady, useOnboardingStatus } from "./queries";
import {
  activeSteps,
  canGoBack as canGoBackFrom,
  completedKeys as completedOf,
  isClickable,
  placement,
  stageOf,
  stepOfPath,
  stepPath,
  targetStep,
  type StepKey,
} from "./steps";
import { EnterpriseStep } from "./steps/EnterpriseStep";
import { EnvironmentStep } from "./steps/EnvironmentStep";
import { PlanStep, TipsStep } from "./steps/FinalSteps";
import { UsageTypeStep, WelcomeStep } from "./steps/IntroSteps";
import { InviteStep } from "./steps/InviteStep";

export const EXIT_ONBOARDING_EVENT = "kvor:exit-onboarding";

const STEP_SCREENS: Record<StepKey, () => ReactNode> = {
  welcome: () => <WelcomeStep />,
  usage_type: () => <UsageTypeStep />,
  update_enterprise: () => <EnterpriseStep />,
  invite_member: () => <InviteStep />,
  create_environment: () => <EnvironmentStep />,
  plan: () => <PlanStep />,
  tips: () => <TipsStep />,
};

function forgetCelebration() {
  removeKey("session", SESSION_KEYS.onboardingCelebrate);
  removeKey("session", SESSION_KEYS.onboardingCompleteFailures);
}

/** `/onboarding` and its steps: the set-up of the current enterprise, or the first enterprise's form. */
export function OnboardingRoute() {
  // Not waiting on the context's loading flag: a route guard left mid-load may never clear it,
  // and the enterprise, once it arrives, renders the set-up here anyway.
  const { enterprise } = useEnterpriseContext();
  const { pathname } = useLocation();
  if (!enterprise) {
    if (pathname.replace(/\/+$/, "") === "/onboarding/enterprise") return <FirstEnterpriseScreen />;
    return <NoEnterprise />;
  }
  return (
    <OnboardingProvider key={enterprise.uuid}>
      <OnboardingLayout enterprise={enterprise} />
    </OnboardingProvider>
  );
}

/** Signed in without any enterprise: the way to the first one. */
function NoEnterprise() {
  const { t } = useTranslation();
  return (
    <main className="flex min-h-dvh flex-col items-center justify-center gap-3 p-6 text-center">
      <h1 className="text-xl font-semibold">{t("onboarding_title")}</h1>
      <p className="text-zinc-600 dark:text-zinc-400">{t("onboarding_placeholder")}</p>
      <Link to="/onboarding/enterprise" className="text-brand-600 hover:underline dark:text-brand-100">
        {t("create_enterprise_button")}
      </Link>
    </main>
  );
}

function OnboardingLayout({ enterprise }: { enterprise: Enterprise }) {
  const { t } = useTranslation();
  const navigate = useNavigate();
  const { pathname } = useLocation();
  const status = useOnboardingStatus(enterprise);
  const { autoConnection } = useOnboardingContext();
  const steps = useMemo(() => activeSteps(status.data), [status.data]);
  const currentKey = stepOfPath(pathname);
  const currentIndex = steps.findIndex((step) => step.key === currentKey);
  const [highest, setHighest] = useState(0);
  const [isNavigating, setIsNavigating] = useState(false);
  const firstStatus = useRef(true);

  // A finished set-up is left for the workspace, wherever under /onboarding the window is.
  useEffect(() => {
    if (!status.data?.is_completed) return;
    removeKey("local", LOCAL_KEYS.showWelcomeOnboarding);
    let cancelled = false;
    if (autoConnection) {
      toast.success(t("onboarding.connection_established", { name: autoConnection.partner_enterprise.name }));
      void navigate(enterpriseHomePath(enterprise), { replace: true });
      return;
    }
    void navigateWhenReady(enterprise.uuid, (path) => {
      if (!cancelled) void navigate(path, { replace: true });
    });
    return () => {
      cancelled = true;
    };
    // when a status arrives or the window moves to another step
  }, [status.data, pathname]); // eslint-disable-line react-hooks/exhaustive-deps

  // Each status places the window on the step the server expects.
  useEffect(() => {
    const data = status.data;
    if (!data || data.is_completed) return;
    // The set-up is its owner's; another member goes to the workspace itself.
    if (data.can_configure === false) {
      void navigate(enterpriseHomePath(enterprise), { replace: true });
      return;
    }
    const placed = placement({
      status: data,
      pathname,
      showWelcome: readText("local", LOCAL_KEYS.showWelcomeOnboarding) === "1",
      firstStatus: firstStatus.current,
    });
    firstStatus.current = false;
    setHighest(placed.highest);
    if (placed.redirect) void navigate(placed.redirect, { replace: true });
    // only when a status arrives
  }, [status.data]); // eslint-disable-line react-hooks/exhaustive-deps

  // The highest reached step follows the user upwards; leaving the welcome drops its flag.
  if (currentIndex > highest) setHighest(currentIndex);
  const previousKey = useRef(currentKey);
  useEffect(() => {
    if (previousKey.current === "welcome" && currentKey !== "welcome")
      removeKey("local", LOCAL_KEYS.showWelcomeOnboarding);
    previousKey.current = currentKey;
  }, [currentKey]);

  // The user menu's "workspaces" leaves the set-up for the workspace list.
  useEffect(() => {
    const leave = () => {
      forgetCelebration();
      void navigate("/manage-enterprises");
    };
    window.addEventListener(EXIT_ONBOARDING_EVENT, leave);
    return () => window.removeEventListener(EXIT_ONBOARDING_EVENT, leave);
  }, [navigate]);

  const goNext = useCallback(
    async (action?: () => unknown) => {
      if (isNavigating) return;
      setIsNavigating(true);
      try {
        if (action) await action();
        const next = steps[currentIndex + 1];
        if (next) void navigate(stepPath(next.key));
      } catch {
        // the step told the user; it stays where it is
      } finally {
        setIsNavigating(false);
      }
    },
    [isNavigating, steps, currentIndex, navigate],
  );

  const nav = useMemo<OnboardingNav>(
    () => ({
      activeSteps: steps,
      currentStepKey: currentKey ?? "welcome",
      completedKeys: completedOf(steps, highest, status.data),
      minStepKey: "welcome",
      goNext,
      goBack: () => {
        const previous = steps[currentIndex - 1];
        if (canGoBackFrom(steps, currentIndex) && previous) void navigate(stepPath(previous.key));
      },
      canGoBack: canGoBackFrom(steps, currentIndex),
      isLastStep: currentIndex === steps.length - 1,
      isNavigating,
    }),
    [steps, currentKey, highest, status.data, goNext, currentIndex, navigate, isNavigating],
  );

  if (!currentKey) return <Spinner label={t("loading_text")} className="min-h-dvh" />;
  // A finished set-up is left at once; the last step acts only once the server has reached it.
  const data = status.data;
  const waiting = data
    ? data.is_completed || (currentKey === "tips" && targetStep(stageOf(data)) !== "tips")
    : currentKey === "tips";

  return (
    <OnboardingNavContext.Provider value={nav}>
      <div className="flex min-h-dvh flex-col bg-white text-zinc-900 dark:bg-zinc-950 dark:text-zinc-100">
        <header className="flex h-12 shrink-0 items-center gap-3 border-b border-zinc-200 px-4 dark:border-zinc-800">
          <span
            aria-hidden="true"
            className="flex h-8 w-8 items-center justify-center rounded-md bg-brand-600 text-sm font-bold text-white"
          >
            K
          </span>
          <span className="flex-1 truncate font-semibold">{enterprise.name}</span>
          <LanguageSwitcher />
          <CancelWorkspace enterprise={enterprise} />
          <OnboardingUserMenu />
        </header>
        <div className="flex flex-1 flex-col md:flex-row">
          <StepList nav={nav} currentIndex={currentIndex} highest={highest} />
          <main id="main-content" className="flex flex-1 flex-col px-6 py-8">
            {waiting ? <Spinner label={t("loading_text")} className="flex-1" /> : STEP_SCREENS[currentKey]()}
          </main>
        </div>
      </div>
    </OnboardingNavContext.Provider>
  );
}

function StepList({
  nav,
  currentIndex,
  highest,
}: {
  nav: OnboardingNav;
  currentIndex: number;
  highest: number;
}) {
  const { t } = useTranslation();
  const navigate = useNavigate();
  return (
    <nav
      aria-label={t("onboarding.steps_label")}
      className="border-b border-zinc-200 p-4 md:w-64 md:border-b-0 md:border-r dark:border-zinc-800"
    >
      <ol className="flex gap-2 overflow-x-auto md:flex-col">
        {nav.activeSteps.map((step, index) => {
          const current = index === currentIndex;
          const done = nav.completedKeys.includes(step.key) && !current;
          const clickable = isClickable(nav.activeSteps, index, currentIndex, highest);
          const label = t(`onboarding.steps.${step.key}.label`);
          const content = (
            <>
              <span
                aria-hidden="true"
                className={cn(
                  "flex h-6 w-6 shrink-0 items-center justify-center rounded-full text-xs font-semibold",
                  current
                    ? "bg-brand-600 text-white"
                    : done
                      ? "bg-emerald-600 text-white"
                      : "bg-zinc-200 text-zinc-700 dark:bg-zinc-800 dark:text-zinc-300",
                )}
              >
                {done ? <Check size={14} /> : index + 1}
              </span>
              <span className="whitespace-nowrap">{label}</span>
              {done ? <span className="sr-only">{t("onboarding.step_done")}</span> : null}
            </>
          );
          const row = "flex w-full items-center gap-2 rounded-md px-2 py-1.5 text-left text-sm";
          return (
            <li key={step.key}>
              {clickable ? (
                <button
                  type="button"
                  onClick={() => void navigate(stepPath(step.key))}
                  className={cn(
                    row,
                    "hover:bg-zinc-100 focus-visible:outline-2 focus-visible:outline-brand-500 dark:hover:bg-zinc-800",
                  )}
                >
                  {content}
                </button>
              ) : (
                <span
                  aria-current={current ? "step" : undefined}
                  className={cn(row, current ? "font-semibold" : "text-zinc-500 dark:text-zinc-400")}
                >
                  {content}
                </span>
              )}
            </li>
          );
        })}
      </ol>
    </nav>
  );
}

/** Deleting the workspace being set up (only that one), after confirmation. */
function CancelWorkspace({ enterprise }: { enterprise: Enterprise }) {
  const { t } = useTranslation();
  const navigate = useNavigate();
  const client = useQueryClient();
  const { handleEnterpriseChange } = useEnterpriseContext();
  const { reset } = useOnboardingContext();
  const [open, setOpen] = useState(false);
  const [busy, setBusy] = useState(false);
  const cancel = async () => {
    setBusy(true);
    try {
      forgetCelebration();
      await deleteEnterprise(enterprise.id);
      reset();
      await handleEnterpriseChange(null);
      await invalidateWorkspaceLists(client);
      setOpen(false);
      void navigate("/manage-enterprises");
    } catch {
      toast.error(t("something_went_wrong"));
    } finally {
      setBusy(false);
    }
  };
  return (
    <AlertDialog.Root open={open} onOpenChange={(next) => !busy && setOpen(next)}>
      <AlertDialog.Trigger asChild>
        <Button variant="ghost" size="sm">
          {t("onboarding.cancel_workspace")}
        </Button>
      </AlertDialog.Trigger>
      <AlertDialog.Portal>
        <AlertDialog.Overlay className="fixed inset-0 z-40 bg-black/50" />
        <AlertDialog.Content className="fixed left-1/2 top-1/2 z-50 w-[min(28rem,calc(100vw-2rem))] -translate-x-1/2 -translate-y-1/2 rounded-xl bg-white p-6 text-zinc-900 shadow-xl dark:bg-zinc-900 dark:text-zinc-100">
          <AlertDialog.Title className="text-lg font-semibold">
            {t("cancel_workspace_creation_confirm_title")}
          </AlertDialog.Title>
          <AlertDialog.Description className="mt-2 text-sm text-zinc-600 dark:text-zinc-400">
            {t("cancel_workspace_creation_confirm_description", { name: enterprise.name })}
          </AlertDialog.Description>
          <div className="mt-6 flex justify-end gap-2">
            <AlertDialog.Cancel asChild>
              <Button variant="secondary" disabled={busy}>
                {t("cancel_text")}
              </Button>
            </AlertDialog.Cancel>
            <Button variant="danger" busy={busy} onClick={() => void cancel()}>
              {busy ? t("deleting_text") : t("cancel_workspace_creation_confirm")}
            </Button>
          </div>
        </AlertDialog.Content>
      </AlertDialog.Portal>
    </AlertDialog.Root>
  );
}

/** Language, the workspace list, the user's enterprises and sign-out. */
function OnboardingUserMenu() {
  const { t } = useTranslation();
  const { user } = useAuth();
  const context = useEnterpriseContext();
  const navigate = useNavigate();
  const list = useEnterpriseList(user?.id);
  const switchTo = async (target: Enterprise) => {
    try {
      const switched = await switchEnterprise(target, {
        ...context,
        navigate: (path) => void navigate(path),
      });
      if (!switched) void navigate(enterpriseHomePath(target));
    } catch {
      toast.error(t("switch_enterprise_failed"));
    }
  };
  return (
    <AccountMenu className="max-h-[70vh] min-w-52 overflow-y-auto">
      <DropdownMenu.Item
        className={menuItemClass}
        onSelect={() => window.dispatchEvent(new Event(EXIT_ONBOARDING_EVENT))}
      >
        {t("workspaces")}
      </DropdownMenu.Item>
      {(list.data ?? [])
        .filter(({ enterprise }) => enterprise.uuid !== context.enterprise?.uuid)
        .map(({ enterprise }) => (
          <DropdownMenu.Item
            key={enterprise.uuid}
            className={menuItemClass}
            onSelect={() => void switchTo(enterprise)}
          >
            {enterprise.name}
          </DropdownMenu.Item>
        ))}
      <DropdownMenu.Separator className="my-1 h-px bg-zinc-200 dark:bg-zinc-700" />
    </AccountMenu>
  );
}
