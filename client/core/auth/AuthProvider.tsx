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
import { useNavigate } from "react-router";
import i18next from "i18next";
import { mainApi } from "../api/instances";
import { statusOf } from "../api/errors";
import { FALLBACK_LANGUAGE } from "../i18n/language";
import { applyStoredTheme } from "../app/theme";
import { buildPath } from "../shared/paths";
import { authApi } from "./api";
import { runSignOutHooks } from "./signOutHooks";
import {
  asSessionRecord,
  readStoredSession,
  serverLanguage,
  storePreferences,
  storeSession,
  storeUser,
  userFromMe,
  wipeSessionStorage,
  type SessionRecord,
  type User,
} from "./session";

export interface AuthContextValue {
  user: User | null;
  token: string | null;
  role: unknown;
  permissions: unknown[];
  isAuthenticated: boolean;
  /** The session was ended by sign-out in this page (not absent from the start). */
  endedBySignOut: boolean;
  loginUser: (email: string, password: string, invite?: string) => Promise<boolean>;
  loginUserWithToken: (code: string) => Promise<void>;
  applyAuthSession: (record: SessionRecord) => void;
  logoutContext: () => void;
  updateUserContext: (user: User) => void;
  /** Replaces the user's live presence fields in memory only; they are never stored. */
  setUserPresence: (presence: Pick<User, "status" | "away_type" | "dnd">) => void;
  refreshCurrentUser: () => Promise<User | undefined>;
}

const AuthContext = createContext<AuthContextValue | null>(null);

interface State {
  user: User | null;
  token: string | null;
  role: unknown;
  permissions: unknown[];
  endedBySignOut: boolean;
}

const signedOut: State = { user: null, token: null, role: null, permissions: [], endedBySignOut: false };

/**
 * Empties the query cache and deletes its saved copy. The cache's code loads with the first
 * screen that reads it, so a page opened on sign-in loads it here to delete the saved copy. When
 * that code cannot be fetched, nothing of the cache is in memory and the saved copy is tagged
 * with its owner, so the rest of the sign-out goes on.
 */
async function clearCache(): Promise<void> {
  let store: typeof import("../query/cacheStore");
  try {
    store = await import("../query/cacheStore");
  } catch {
    return;
  }
  await store.clearQueryCache();
}

/** Ends the session's storage, cache and push state; idempotent. */
async function wipeAfterSignOut(): Promise<void> {
  wipeSessionStorage();
  await clearCache();
  await runSignOutHooks();
  // the next person sees the default language and theme
  if (i18next.isInitialized && i18next.language !== FALLBACK_LANGUAGE)
    await i18next.changeLanguage(FALLBACK_LANGUAGE);
  document.documentElement.lang = FALLBACK_LANGUAGE;
  applyStoredTheme();
}

export function AuthProvider({ children }: { children: ReactNode }) {
  const navigate = useNavigate();
  const [state, setState] = useState<State>(() => {
    const stored = readStoredSession();
    return stored.user && stored.token ? { ...stored, endedBySignOut: false } : signedOut;
  });
  const refreshing = useRef<Promise<User | undefined> | null>(null);
  const wipeScheduled = useRef(false);

  const logoutContext = useCallback(() => {
    setState({ ...signedOut, endedBySignOut: true });
    void navigate("/login", { replace: true });
    if (wipeScheduled.current) return;
    wipeScheduled.current = true;
    // one turn later, so the navigation is issued before storage disappears under mounted screens
    setTimeout(() => {
      void wipeAfterSignOut().finally(() => {
        wipeScheduled.current = false;
      });
    }, 0);
  }, [navigate]);

  useEffect(() => {
    mainApi.setLogoutHandler(logoutContext);
  }, [logoutContext]);

  const applyAuthSession = useCallback((record: SessionRecord) => {
    storeSession(record);
    setState({
      user: record.user,
      token: record.token,
      role: record.role ?? null,
      permissions: record.permissions ?? [],
      endedBySignOut: false,
    });
  }, []);

  const updateUserContext = useCallback((user: User) => {
    storeUser(user);
    setState((current) => ({ ...current, user }));
  }, []);

  const setUserPresence = useCallback((presence: Pick<User, "status" | "away_type" | "dnd">) => {
    setState((current) => (current.user ? { ...current, user: { ...current.user, ...presence } } : current));
  }, []);

  const refreshCurrentUser = useCallback((): Promise<User | undefined> => {
    if (refreshing.current) return refreshing.current;
    const run = async (): Promise<User | undefined> => {
      const stored = readStoredSession();
      if (!stored.token || !stored.user) {
        logoutContext();
        return undefined;
      }
      try {
        const answer = await authApi.me();
        const user = userFromMe(answer);
        if (!user) throw new Error("unexpected /auth/me answer");
        storeUser(user);
        if (answer && typeof answer === "object")
          storePreferences((answer as { preferences?: unknown }).preferences);
        setState((current) => ({ ...current, user, token: stored.token }));
        return user;
      } catch (error) {
        const status = statusOf(error);
        if (status === 401 || status === 403) {
          logoutContext();
          return undefined;
        }
        // offline or a server fault: keep working from the stored session
        setState((current) => ({ ...current, user: stored.user, token: stored.token }));
        return stored.user;
      }
    };
    refreshing.current = run().finally(() => {
      refreshing.current = null;
    });
    return refreshing.current;
  }, [logoutContext]);

  const loginUser = useCallback(
    async (email: string, password: string, invite?: string): Promise<boolean> => {
      let answer: unknown;
      try {
        answer = await authApi.login({
          email,
          password,
          lang: serverLanguage(i18next.language),
          ...(invite ? { invite } : {}),
        });
      } catch (error) {
        const body = (error as { response?: { data?: unknown } }).response?.data;
        if (body && typeof body === "object" && (body as { can_recover?: unknown }).can_recover === true) {
          // the sign-in screen opens account recovery from this body
          // eslint-disable-next-line @typescript-eslint/only-throw-error
          throw body;
        }
        return false;
      }
      const record = asSessionRecord(answer);
      if (!record) return false;
      applyAuthSession(record);
      const invited = record.invited_enterprise?.uuid;
      if (record.invite_accepted === true && typeof invited === "string" && invited !== "") {
        void navigate(`${buildPath("/c/:uuid", { uuid: invited })}/`);
      }
      return true;
    },
    [applyAuthSession, navigate],
  );

  const loginUserWithToken = useCallback(
    async (code: string) => {
      const record = asSessionRecord(await authApi.exchangeCode(code));
      if (!record) throw new Error("unexpected session answer");
      applyAuthSession(record);
    },
    [applyAuthSession],
  );

  // restore: confirm the stored session with the server once at start
  const restored = useRef(false);
  useEffect(() => {
    if (restored.current) return;
    restored.current = true;
    const stored = readStoredSession();
    if (stored.user && stored.token) void refreshCurrentUser();
  }, [refreshCurrentUser]);

  const value = useMemo<AuthContextValue>(
    () => ({
      ...state,
      isAuthenticated: state.user !== null && state.token !== null,
      loginUser,
      loginUserWithToken,
      applyAuthSession,
      logoutContext,
      updateUserContext,
      setUserPresence,
      refreshCurrentUser,
    }),
    [
      state,
      loginUser,
      loginUserWithToken,
      applyAuthSession,
      logoutContext,
      updateUserContext,
      setUserPresence,
      refreshCurrentUser,
    ],
  );
  return <AuthContext.Provider value={value}>{children}</AuthContext.Provider>;
}

export function useAuth(): AuthContextValue {
  const value = useContext(AuthContext);
  if (!value) throw new Error("useAuth must be used within an AuthProvider");
  return value;
}
