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
import { mainApi } from "@/core/api/instances";
import {
  layoutForPath,
  mergePreferenceMaps,
  preferencesOf,
  withLayout,
  type EnterprisePreferences,
} from "./preferences";
import { useLocationValue } from "./locationStore";
import { decodeRouteValue } from "@/core/shared/paths";

export interface EnterprisePreferencesValue {
  preferences: EnterprisePreferences;
  getLayoutForPath: (path: string) => string;
  updateLayout: (section: string, size: string) => Promise<void>;
  mergePreferences: (partial: EnterprisePreferences) => void;
}

const Context = createContext<EnterprisePreferencesValue | null>(null);

export const preferencesApi = {
  load: (enterpriseUuid: string) =>
    mainApi
      .get("/enterprise/preferences", { headers: { "X-Enterprise-Id": enterpriseUuid } })
      .then((r) => r.data),
  save: (enterpriseUuid: string, preferences: EnterprisePreferences) =>
    mainApi
      .put("/enterprise/preferences", preferences, { headers: { "X-Enterprise-Id": enterpriseUuid } })
      .then((r) => r.data),
};

const routeEnterprise = (pathname: string) => {
  const match = /^\/c\/([^/]+)/.exec(pathname);
  return match?.[1] ? decodeRouteValue(match[1]) : null;
};

interface Held {
  uuid: string | null;
  map: EnterprisePreferences;
}

/**
 * The enterprise's layout preferences, loaded whenever the route's enterprise changes.
 * A missing or failing endpoint leaves the defaults in place.
 */
export function EnterprisePreferencesProvider({
  children,
  signedIn,
}: {
  children: ReactNode;
  signedIn: boolean;
}) {
  const enterpriseUuid = useLocationValue((pathname) => routeEnterprise(pathname));
  const [held, setHeld] = useState<Held>({ uuid: null, map: {} });
  const latest = useRef(held);
  const hold = useCallback((next: Held) => {
    latest.current = next;
    setHeld(next);
  }, []);

  useEffect(() => {
    if (!enterpriseUuid || !signedIn) return;
    let live = true;
    preferencesApi.load(enterpriseUuid).then(
      (answer) => live && hold({ uuid: enterpriseUuid, map: preferencesOf(answer) }),
      () => undefined,
    );
    return () => {
      live = false;
    };
  }, [enterpriseUuid, signedIn, hold]);

  const preferences = useMemo(() => (held.uuid === enterpriseUuid ? held.map : {}), [held, enterpriseUuid]);

  const getLayoutForPath = useCallback((path: string) => layoutForPath(preferences, path), [preferences]);

  const updateLayout = useCallback(
    async (section: string, size: string) => {
      if (!enterpriseUuid) return;
      const previous =
        latest.current.uuid === enterpriseUuid ? latest.current : { uuid: enterpriseUuid, map: {} };
      const next = { uuid: enterpriseUuid, map: withLayout(previous.map, section, size) };
      hold(next);
      try {
        await preferencesApi.save(enterpriseUuid, next.map);
      } catch {
        // the server kept the old map: show it again unless something newer was applied since
        if (latest.current === next) hold(previous);
      }
    },
    [enterpriseUuid, hold],
  );

  const mergePreferences = useCallback(
    (partial: EnterprisePreferences) => {
      const current = latest.current.uuid === enterpriseUuid ? latest.current.map : {};
      hold({ uuid: enterpriseUuid, map: mergePreferenceMaps(current, partial) });
    },
    [enterpriseUuid, hold],
  );

  const value = useMemo(
    () => ({ preferences, getLayoutForPath, updateLayout, mergePreferences }),
    [preferences, getLayoutForPath, updateLayout, mergePreferences],
  );
  return <Context.Provider value={value}>{children}</Context.Provider>;
}

export function useEnterprisePreferences(): EnterprisePreferencesValue {
  const value = useContext(Context);
  if (!value) throw new Error("useEnterprisePreferences outside EnterprisePreferencesProvider");
  return value;
}
