import { useQuery } from "@tanstack/react-query";
import { useEffect, useSyncExternalStore } from "react";
import { useTranslation } from "react-i18next";
import { useAuth } from "@/core/auth/AuthProvider";
import { useEnterpriseContext } from "@/core/context/enterpriseContext";
import { changeLanguage } from "@/core/i18n/i18n";
import { LANGUAGE_STORAGE_KEY } from "@/core/i18n/language";
import { useOnline } from "../offline/online";
import { setLangUser } from "./context";
import {
  LANGUAGE_FRESH_MS,
  LANGUAGE_QUERY_KEY,
  LANGUAGE_REFETCH_MS,
  chooseLanguage,
  fetchUserLanguage,
  splashVisible,
} from "./server";

const subscribeVisibility = (notify: () => void) => {
  document.addEventListener("visibilitychange", notify);
  return () => document.removeEventListener("visibilitychange", notify);
};
const useVisible = () =>
  useSyncExternalStore(subscribeVisibility, () => document.visibilityState !== "hidden");

/** The loading splash: the logo pulsing on the brand colour. */
export function LoadingSplash() {
  const { t } = useTranslation();
  return (
    <div
      role="status"
      aria-live="polite"
      className="fixed inset-0 z-[100] flex items-center justify-center bg-[#5A1980]"
      data-testid="loading-splash"
    >
      <img src="/favicon.svg" alt="" className="h-16 w-16 animate-pulse motion-reduce:animate-none" />
      <span className="sr-only">{t("loading_text")}</span>
    </div>
  );
}

/**
 * The language's signed-in side: the server's copy of the user's language (applied and
 * stored; refetched every four minutes while the page is visible) and the splash while the
 * first answer is on its way (never while offline).
 */
export function LanguageSync() {
  const { user } = useAuth();
  const { enterprise } = useEnterpriseContext();
  const online = useOnline();
  const visible = useVisible();
  const enabled = Boolean(user && enterprise);
  const query = useQuery({
    queryKey: LANGUAGE_QUERY_KEY,
    queryFn: fetchUserLanguage,
    enabled,
    staleTime: LANGUAGE_FRESH_MS,
    refetchInterval: visible ? LANGUAGE_REFETCH_MS : false,
    refetchIntervalInBackground: false,
    refetchOnWindowFocus: false,
    // A copy restored from the saved cache may be older than the local choice: ask once per page life.
    refetchOnMount: "always",
  });
  const fetched = query.isFetchedAfterMount;

  useEffect(() => {
    if (!fetched || query.status !== "success") return;
    const language = chooseLanguage(
      query.data,
      document.documentElement.lang,
      localStorage.getItem(LANGUAGE_STORAGE_KEY),
    );
    setLangUser(query.data ?? "pt-BR");
    void changeLanguage(language);
  }, [fetched, query.status, query.data]);

  return splashVisible({ enabled, online, status: query.status, fetchStatus: query.fetchStatus }) ? (
    <LoadingSplash />
  ) : null;
}
