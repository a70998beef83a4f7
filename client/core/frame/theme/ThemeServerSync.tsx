import { useQuery } from "@tanstack/react-query";
import { useEffect } from "react";
import { useAuth } from "@/core/auth/AuthProvider";
import { useEnterpriseContext } from "@/core/context/enterpriseContext";
import { getThemeChoice, setThemeChoice } from "./store";
import { THEME_FRESH_MS, THEME_QUERY_KEY, fetchUserTheme } from "./server";

/** The server's copy of the signed-in user's choice, asked once per page life. */
export function ThemeServerSync() {
  const { user } = useAuth();
  const { enterprise } = useEnterpriseContext();
  const server = useQuery({
    queryKey: THEME_QUERY_KEY,
    queryFn: fetchUserTheme,
    enabled: Boolean(user && enterprise),
    staleTime: THEME_FRESH_MS,
    refetchOnWindowFocus: false,
    // A copy restored from the saved cache may be older than the local choice: ask once per page life.
    refetchOnMount: "always",
  });
  const fetched = server.isFetchedAfterMount;
  useEffect(() => {
    if (fetched && server.data && server.data !== getThemeChoice()) setThemeChoice(server.data);
  }, [fetched, server.data]);
  return null;
}
