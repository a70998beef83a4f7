import { createContext, useCallback, useContext, useEffect, useMemo, useState, type ReactNode } from "react";
import { LOCAL_KEYS, readText, writeText } from "@/core/shared/storage";
import {
  AdminRequestError,
  adminLoginMessage,
  adminRequest,
  adminTokenUsable,
  clearAdminKeys,
  setAdminUnauthorisedHandler,
} from "./adminClient";

interface AdminUser {
  id?: number;
  name?: string;
  email?: string;
  [field: string]: unknown;
}

export interface AdminAuthValue {
  user: AdminUser | null;
  isAuthenticated: boolean;
  isLoading: boolean;
  login: (email: string, password: string) => Promise<void>;
  logout: () => Promise<void>;
  refresh: () => Promise<void>;
}

const AdminAuthContext = createContext<AdminAuthValue | null>(null);

const userOf = (answer: unknown): AdminUser | null => {
  const user = answer && typeof answer === "object" ? (answer as { user?: unknown }).user : null;
  return user && typeof user === "object" ? (user as AdminUser) : null;
};

export function AdminAuthProvider({ children }: { children: ReactNode }) {
  const [user, setUser] = useState<AdminUser | null>(null);
  const [isLoading, setIsLoading] = useState(true);

  const refresh = useCallback(async () => {
    if (!adminTokenUsable()) {
      clearAdminKeys();
      setUser(null);
      return;
    }
    try {
      setUser(userOf(await adminRequest("GET", "/admin/auth/me")));
    } catch {
      clearAdminKeys();
      setUser(null);
    }
  }, []);

  useEffect(() => {
    setAdminUnauthorisedHandler(() => setUser(null));
    void Promise.resolve()
      .then(refresh)
      .finally(() => setIsLoading(false));
  }, [refresh]);

  const login = useCallback(async (email: string, password: string) => {
    try {
      const answer = await adminRequest<{ token?: unknown; expires_at?: unknown }>(
        "POST",
        "/admin/auth/login",
        { email, password },
      );
      if (typeof answer.token !== "string" || !answer.token)
        throw new AdminRequestError("unexpected answer", 500, null);
      writeText("local", LOCAL_KEYS.adminToken, answer.token);
      writeText(
        "local",
        LOCAL_KEYS.adminTokenExpiresAt,
        typeof answer.expires_at === "string" ? answer.expires_at : "",
      );
      setUser(userOf(answer));
    } catch (error) {
      clearAdminKeys();
      const status = error instanceof AdminRequestError ? error.status : null;
      const body = error instanceof AdminRequestError ? error.body : null;
      // the form shows this message
      // eslint-disable-next-line @typescript-eslint/only-throw-error
      throw { status, message: adminLoginMessage(status, body) };
    }
  }, []);

  const logout = useCallback(async () => {
    if (readText("local", LOCAL_KEYS.adminToken))
      await adminRequest("POST", "/admin/auth/logout").catch(() => undefined);
    clearAdminKeys();
    setUser(null);
  }, []);

  const value = useMemo(
    () => ({ user, isAuthenticated: user !== null, isLoading, login, logout, refresh }),
    [user, isLoading, login, logout, refresh],
  );
  return <AdminAuthContext.Provider value={value}>{children}</AdminAuthContext.Provider>;
}

export function useAdminAuth(): AdminAuthValue {
  const value = useContext(AdminAuthContext);
  if (!value) throw new Error("useAdminAuth deve ser usado dentro de AdminAuthProvider");
  return value;
}
