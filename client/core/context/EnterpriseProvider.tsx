import { useQueryClient } from "@tanstack/react-query";
import { useCallback, useEffect, useMemo, useRef, useState, type ReactNode } from "react";
import { useTranslation } from "react-i18next";
import { useLocation } from "react-router";
import { Button } from "@/ui/Button";
import { BlockingDialog } from "@/ui/Dialog";
import { statusOf } from "../api/errors";
import { settings } from "../settings/settings";
import { useAuth } from "../auth/AuthProvider";
import { enterpriseGlance, type Glance } from "../shared/avatar";
import { emitWindowEvent } from "../shared/events";
import { LOCAL_KEYS, SESSION_KEYS, readJson, readText, removeKey, writeJson } from "../shared/storage";
import { contextApi } from "./api";
import { asEnterprise, enterpriseOfAnswer, replaceEnterpriseInPath, type Enterprise } from "./model";
import { purgeForEnterpriseChange, roleKey } from "./queries";
import { SwitchSplash } from "./SwitchSplash";
import { EnterpriseContext, type EnterpriseContextValue } from "./enterpriseContext";
import { useEnterpriseContextPush } from "@/realtime/connection/useContextPush";
import { usePresenceSnapshot } from "@/realtime/presence/usePresence";
import { decodeRouteValue } from "../shared/paths";

export { useEnterpriseContext, type EnterpriseContextValue } from "./enterpriseContext";

const routeEnterpriseUuid = (path: string) => /^\/c\/([^/]+)/.exec(path)?.[1] ?? null;

function initialEnterprise(path: string): Enterprise | null {
  const stored = asEnterprise(readJson("session", SESSION_KEYS.selectedEnterprise));
  if (!stored) return null;
  const route = routeEnterpriseUuid(path);
  return route === null || decodeRouteValue(route) === stored.uuid ? stored : null;
}

const REPORT_THROTTLE_MS = 5000;

type MembershipLike = { enterprise?: Record<string, unknown> & { id?: unknown }; enterprise_id?: unknown };

/** Merges a partial enterprise into the list entries of that enterprise (by `enterprise.id` or `enterprise_id`). */
export function mergeIntoMemberships(list: unknown, id: number, partial: Record<string, unknown>): unknown {
  if (!Array.isArray(list)) return list;
  return (list as MembershipLike[]).map((entry) =>
    entry.enterprise?.id === id || entry.enterprise_id === id
      ? { ...entry, enterprise: { ...entry.enterprise, ...partial } }
      : entry,
  );
}

export function EnterpriseProvider({ children }: { children: ReactNode }) {
  const { t } = useTranslation();
  const client = useQueryClient();
  const location = useLocation();
  const { isAuthenticated, token, user } = useAuth();
  const [enterprise, setEnterpriseState] = useState<Enterprise | null>(() =>
    initialEnterprise(window.location.pathname),
  );
  const [isEnterpriseLoading, setIsEnterpriseLoading] = useState(() => {
    const route = routeEnterpriseUuid(window.location.pathname);
    return route !== null && initialEnterprise(window.location.pathname) === null;
  });
  const [isManualEnterpriseSwitching, setIsManualEnterpriseSwitching] = useState(false);
  const [isLimitFull, setIsLimitFull] = useState(true);
  const [switchSplash, setSwitchSplash] = useState<{ from: Glance; to: Glance } | null>(null);
  const [redirectTarget, setRedirectTarget] = useState<string | null>(null);
  const manualTimer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);
  const splashTimer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);
  const lastReports = useRef(new Map<string, number>());
  const reportsBlocked = useRef(false);
  const previousId = useRef<number | null>(enterprise?.id ?? null);

  const store = useCallback((next: Enterprise | null) => {
    setEnterpriseState(next);
    writeJson("session", SESSION_KEYS.selectedEnterprise, next);
  }, []);

  // the session ended: forget the enterprise (state adjusted while rendering, storage and refs after)
  const [wasAuthenticated, setWasAuthenticated] = useState(isAuthenticated);
  if (wasAuthenticated !== isAuthenticated) {
    setWasAuthenticated(isAuthenticated);
    if (!isAuthenticated) {
      setEnterpriseState(null);
      setRedirectTarget(null);
    }
  }
  useEffect(() => {
    if (isAuthenticated) return;
    removeKey("session", SESSION_KEYS.selectedEnterprise);
    reportsBlocked.current = false;
    lastReports.current.clear();
  }, [isAuthenticated]);

  // a change from one enterprise to another drops the cached data of the old one
  useEffect(() => {
    const id = enterprise?.id ?? null;
    if (previousId.current !== null && id !== null && previousId.current !== id)
      purgeForEnterpriseChange(client);
    previousId.current = id;
  }, [enterprise?.id, client]);

  const applyEnterpriseState = useCallback(
    (next: Enterprise) => {
      const changed = previousId.current !== next.id;
      store(next);
      if (changed) {
        void client.invalidateQueries({ queryKey: ["folders", String(next.id)] });
        void client.invalidateQueries({ queryKey: roleKey(next.id) });
      }
    },
    [client, store],
  );

  const updateEnterpriseContext = useCallback(
    (partial: Record<string, unknown>) => {
      setEnterpriseState((current) => {
        if (!current) return current;
        const merged: Enterprise = { ...current, ...partial };
        writeJson("session", SESSION_KEYS.selectedEnterprise, merged);
        client.setQueriesData({ queryKey: ["enterprises"] }, (list: unknown) =>
          mergeIntoMemberships(list, current.id, partial),
        );
        return merged;
      });
    },
    [client],
  );

  const handleEnterpriseChange = useCallback(
    async (next: Enterprise | null) => {
      if (!next) {
        store(null);
        removeKey("session", SESSION_KEYS.selectedEnvironment);
        emitWindowEvent("kvor:clear-environment");
        return;
      }
      if (next.id !== previousId.current) {
        store(next);
        removeKey("session", SESSION_KEYS.selectedEnvironment);
        emitWindowEvent("kvor:clear-environment");
      }
      try {
        const loaded = enterpriseOfAnswer(await contextApi.enterprise(next.uuid)) ?? next;
        store(loaded);
        void client.invalidateQueries({ queryKey: ["folders", String(loaded.id)] });
        void client.invalidateQueries({ queryKey: roleKey(loaded.id) });
        void client.invalidateQueries({ queryKey: ["onboarding-status"] });
      } catch (error) {
        console.warn("[kvor] enterprise load failed", statusOf(error));
      }
    },
    [client, store],
  );

  const refreshEnterprise = useCallback(async () => {
    const uuid = enterprise?.uuid;
    if (!uuid) return;
    try {
      const loaded = enterpriseOfAnswer(await contextApi.enterprise(uuid, { bust: true }));
      if (!loaded) return;
      store(loaded);
      void client.invalidateQueries({ queryKey: ["pricing"] });
      void client.invalidateQueries({ queryKey: ["folders", String(loaded.id)] });
      void client.invalidateQueries({ queryKey: roleKey(loaded.id) });
    } catch {
      // kept as it was
    }
  }, [enterprise?.uuid, client, store]);

  const beginManualEnterpriseSwitch = useCallback((id: unknown) => {
    if (id === null || id === undefined || id === "") return;
    setIsManualEnterpriseSwitching(true);
    clearTimeout(manualTimer.current);
    manualTimer.current = setTimeout(() => setIsManualEnterpriseSwitching(false), 10_000);
  }, []);

  const triggerEnterpriseSwitchSplash = useCallback(({ from, to }: { from: Enterprise; to: Enterprise }) => {
    setSwitchSplash({ from: enterpriseGlance(from), to: enterpriseGlance(to) });
    clearTimeout(splashTimer.current);
    splashTimer.current = setTimeout(() => setSwitchSplash(null), 800);
  }, []);

  const handleAccessRemoved = useCallback(
    (suggestedValue: unknown) => {
      reportsBlocked.current = true;
      const suggested = asEnterprise(suggestedValue);
      removeKey("session", SESSION_KEYS.selectedEnvironment);
      emitWindowEvent("kvor:clear-environment");
      if (suggested) {
        store(suggested);
        setRedirectTarget(replaceEnterpriseInPath(window.location.pathname, suggested.uuid));
      } else {
        removeKey("session", SESSION_KEYS.selectedEnterprise);
        setEnterpriseState(null);
        setRedirectTarget("/onboarding");
      }
    },
    [store],
  );

  const report = useCallback(
    async (uuid: string, source: string) => {
      if (!isAuthenticated || reportsBlocked.current) return;
      const now = Date.now();
      const last = lastReports.current.get(uuid);
      if (last !== undefined && now - last < REPORT_THROTTLE_MS) return;
      lastReports.current.set(uuid, now);
      try {
        await contextApi.reportLastEnterprise(uuid, source);
      } catch (error) {
        if (statusOf(error) === 403) {
          const body = (error as { response?: { data?: { data?: { suggested_enterprise?: unknown } } } })
            .response?.data;
          handleAccessRemoved(body?.data?.suggested_enterprise);
        }
      }
    },
    [isAuthenticated, handleAccessRemoved],
  );

  // report the enterprise in use, then check that it is still ours
  useEffect(() => {
    const uuid = enterprise?.uuid;
    if (
      !uuid ||
      !isAuthenticated ||
      isEnterpriseLoading ||
      reportsBlocked.current ||
      redirectTarget ||
      location.pathname.startsWith("/onboarding")
    )
      return;
    void (async () => {
      await report(uuid, "route");
      if (reportsBlocked.current) return;
      try {
        await contextApi.lastEnterprise(uuid);
      } catch (error) {
        if (statusOf(error) === 404) handleAccessRemoved(null);
      }
    })();
    // only when the enterprise changes
  }, [enterprise?.uuid, isAuthenticated, isEnterpriseLoading]); // eslint-disable-line react-hooks/exhaustive-deps

  useEffect(() => {
    const uuid = enterprise?.uuid;
    if (!uuid || !isAuthenticated) return;
    const onVisible = () => {
      if (document.visibilityState === "visible") void report(uuid, "visible");
    };
    const onPageHide = () => {
      if (reportsBlocked.current || !token) return;
      try {
        void fetch(`${settings.apiUrl.replace(/\/+$/, "")}/users/last-enterprise`, {
          method: "POST",
          keepalive: true,
          credentials: "include",
          headers: {
            "Content-Type": "application/json",
            Authorization: `Bearer ${readText("local", LOCAL_KEYS.token) ?? token}`,
          },
          body: JSON.stringify({ enterprise_uuid: uuid, source: "pagehide" }),
        }).catch(() => undefined);
      } catch {
        void report(uuid, "pagehide");
      }
    };
    document.addEventListener("visibilitychange", onVisible);
    window.addEventListener("pagehide", onPageHide);
    return () => {
      document.removeEventListener("visibilitychange", onVisible);
      window.removeEventListener("pagehide", onPageHide);
    };
  }, [enterprise?.uuid, isAuthenticated, token, report]);

  // live updates of the enterprise, the user's place in it and the user's own records
  const redirectPending = useRef(false);
  useEffect(() => {
    redirectPending.current = redirectTarget !== null;
  }, [redirectTarget]);
  const signedInId = isAuthenticated ? (user?.id ?? null) : null;
  useEnterpriseContextPush(
    {
      client,
      mergeEnterprise: updateEnterpriseContext,
      accessRemoved: handleAccessRemoved,
      redirectPending: () => redirectPending.current,
    },
    signedInId,
    enterprise?.id ?? null,
  );
  const onlineUsers = usePresenceSnapshot(signedInId === null ? null : (enterprise?.id ?? null));

  useEffect(
    () => () => {
      clearTimeout(manualTimer.current);
      clearTimeout(splashTimer.current);
    },
    [],
  );

  const value = useMemo<EnterpriseContextValue>(
    () => ({
      enterprise,
      isEnterpriseLoading,
      setIsEnterpriseLoading,
      isManualEnterpriseSwitching,
      setIsManualEnterpriseSwitching,
      beginManualEnterpriseSwitch,
      handleEnterpriseChange,
      refreshEnterprise,
      setEnterprise: setEnterpriseState,
      applyEnterpriseState,
      updateEnterpriseContext,
      isLimitFull,
      setIsLimitFull,
      onlineUsers,
      switchSplash,
      triggerEnterpriseSwitchSplash,
      handleAccessRemoved,
    }),
    [
      enterprise,
      isEnterpriseLoading,
      isManualEnterpriseSwitching,
      beginManualEnterpriseSwitch,
      handleEnterpriseChange,
      refreshEnterprise,
      applyEnterpriseState,
      updateEnterpriseContext,
      isLimitFull,
      switchSplash,
      triggerEnterpriseSwitchSplash,
      handleAccessRemoved,
      onlineUsers,
    ],
  );

  return (
    <EnterpriseContext.Provider value={value}>
      {children}
      <SwitchSplash splash={switchSplash} />
      <BlockingDialog
        open={redirectTarget !== null}
        title={t("access_removed_title")}
        description={t("access_removed_description")}
        action={
          <Button onClick={() => redirectTarget && window.location.replace(redirectTarget)}>
            {t("understood_text")}
          </Button>
        }
      />
    </EnterpriseContext.Provider>
  );
}
