import {
  createContext,
  useCallback,
  useContext,
  useEffect,
  useMemo,
  useRef,
  useState,
  type ReactNode,
} from "react";
import { useTranslation } from "react-i18next";
import { useAuth } from "@/core/auth/AuthProvider";
import { useEnterpriseContext } from "@/core/context/EnterpriseProvider";
import { SESSION_KEYS, readText, removeKey, storageKeyFor, writeText } from "@/core/shared/storage";
import type { AutoConnection } from "./api";
import { adjustDraft, defaultDraft, readDraft, storedDraft, type Draft } from "./draft";
import { defaultPipelines } from "./forms";
import type { Step, StepKey } from "./steps";

export interface OnboardingContextValue {
  draft: Draft;
  update: (change: (draft: Draft) => Draft) => void;
  setUsageType: (usageType: Draft["usageType"]) => void;
  setEnterprise: (enterprise: Partial<Draft["enterprise"]>) => void;
  setFirstEnvironment: (environment: Partial<Draft["firstEnvironment"]>) => void;
  addInvite: (email: string, role: string) => void;
  removeInvite: (email: string) => void;
  complete: () => void;
  reset: () => void;
  /** The logo chosen on the name step; kept in memory only. */
  logo: File | null;
  setLogo: (file: File | null) => void;
  /** A connection accepted on its own while the name was saved, for the final redirect. */
  autoConnection: AutoConnection | null;
  setAutoConnection: (connection: AutoConnection | null) => void;
}

const OnboardingContext = createContext<OnboardingContextValue | null>(null);

export function useOnboardingContext(): OnboardingContextValue {
  const value = useContext(OnboardingContext);
  if (!value) throw new Error("useOnboardingContext must be used inside OnboardingProvider");
  return value;
}

/** The window's draft of the set-up, saved to session storage on every change. */
export function OnboardingProvider({ children }: { children: ReactNode }) {
  const { t } = useTranslation();
  const { user } = useAuth();
  const { enterprise } = useEnterpriseContext();
  const defaults = useMemo(() => defaultDraft(defaultPipelines(t)), [t]);
  const [draft, setDraft] = useState<Draft>(() =>
    readDraft(readText("session", SESSION_KEYS.onboardingState), defaults),
  );
  const [logo, setLogo] = useState<File | null>(null);
  const [autoConnection, setAutoConnection] = useState<AutoConnection | null>(null);

  // The draft follows the user and the current enterprise whenever either changes.
  const userPhone = typeof user?.phone === "string" ? user.phone : null;
  const inputs = `${enterprise?.uuid ?? ""}\n${enterprise?.name ?? ""}\n${userPhone ?? ""}`;
  const [adjustedFor, setAdjustedFor] = useState<string | null>(null);
  if (adjustedFor !== inputs) {
    setAdjustedFor(inputs);
    const { draft: next, forgetPlanOf } = adjustDraft(draft, defaults, {
      userPhone,
      enterprise: enterprise
        ? {
            uuid: enterprise.uuid,
            name: enterprise.name,
            photo: typeof enterprise.photo === "string" ? enterprise.photo : null,
            profile_photo_path:
              typeof enterprise.profile_photo_path === "string" ? enterprise.profile_photo_path : null,
          }
        : null,
    });
    if (next !== draft) setDraft(next);
    if (forgetPlanOf) removeKey("session", storageKeyFor.onboardingPendingPlan(forgetPlanOf));
  }

  const skipFirstSave = useRef(true);
  useEffect(() => {
    if (skipFirstSave.current) {
      skipFirstSave.current = false;
      return;
    }
    writeText("session", SESSION_KEYS.onboardingState, storedDraft(draft));
  }, [draft]);

  const update = useCallback((change: (draft: Draft) => Draft) => setDraft(change), []);
  const value = useMemo<OnboardingContextValue>(
    () => ({
      draft,
      update,
      setUsageType: (usageType) => setDraft((d) => ({ ...d, usageType })),
      setEnterprise: (patch) => setDraft((d) => ({ ...d, enterprise: { ...d.enterprise, ...patch } })),
      setFirstEnvironment: (patch) =>
        setDraft((d) => ({ ...d, firstEnvironment: { ...d.firstEnvironment, ...patch } })),
      addInvite: (email, role) =>
        setDraft((d) =>
          d.invites.some((invite) => invite.email.toLowerCase() === email.toLowerCase())
            ? d
            : { ...d, invites: [...d.invites, { email, role }] },
        ),
      removeInvite: (email) =>
        setDraft((d) => ({ ...d, invites: d.invites.filter((i) => i.email !== email) })),
      complete: () => setDraft((d) => ({ ...d, completedAt: new Date().toISOString() })),
      reset: () => {
        removeKey("session", SESSION_KEYS.onboardingState);
        skipFirstSave.current = true;
        setDraft(defaults);
      },
      logo,
      setLogo,
      autoConnection,
      setAutoConnection,
    }),
    [draft, update, defaults, logo, autoConnection],
  );
  return <OnboardingContext.Provider value={value}>{children}</OnboardingContext.Provider>;
}

export interface OnboardingNav {
  activeSteps: Step[];
  currentStepKey: StepKey;
  completedKeys: StepKey[];
  minStepKey: StepKey;
  goNext: (action?: () => unknown) => Promise<void>;
  goBack: () => void;
  canGoBack: boolean;
  isLastStep: boolean;
  isNavigating: boolean;
}

export const OnboardingNavContext = createContext<OnboardingNav | null>(null);

export function useOnboardingNav(): OnboardingNav {
  const value = useContext(OnboardingNavContext);
  if (!value) throw new Error("useOnboardingNav must be used inside OnboardingLayout");
  return value;
}
