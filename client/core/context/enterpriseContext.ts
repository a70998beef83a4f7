import { createContext, useContext } from "react";
import type { Glance } from "../shared/avatar";
import type { Enterprise } from "./model";

// The context object lives apart from its provider, so that route guards can read the
// current enterprise without loading the provider (and what it pulls in) on public pages.
export interface EnterpriseContextValue {
  enterprise: Enterprise | null;
  isEnterpriseLoading: boolean;
  setIsEnterpriseLoading: (loading: boolean) => void;
  isManualEnterpriseSwitching: boolean;
  setIsManualEnterpriseSwitching: (value: boolean) => void;
  beginManualEnterpriseSwitch: (id: unknown) => void;
  handleEnterpriseChange: (enterprise: Enterprise | null) => Promise<void>;
  refreshEnterprise: () => Promise<void>;
  setEnterprise: (enterprise: Enterprise | null) => void;
  applyEnterpriseState: (enterprise: Enterprise) => void;
  updateEnterpriseContext: (partial: Record<string, unknown>) => void;
  isLimitFull: boolean;
  setIsLimitFull: (value: boolean) => void;
  onlineUsers: unknown[];
  switchSplash: { from: Glance; to: Glance } | null;
  triggerEnterpriseSwitchSplash: (pair: { from: Enterprise; to: Enterprise }) => void;
  /** Access to the current enterprise was removed: show the dialog and block reports. */
  handleAccessRemoved: (suggested: unknown) => void;
}

export const EnterpriseContext = createContext<EnterpriseContextValue | null>(null);

export function useEnterpriseContext(): EnterpriseContextValue {
  const value = useContext(EnterpriseContext);
  if (!value) throw new Error("useEnterpriseContext deve ser usado dentro de EnterpriseProvider");
  return value;
}
