import { useQueryClient, type QueryClient } from "@tanstack/react-query";
import {
  createContext,
  useCallback,
  useContext,
  useEffect,
  useMemo,
  useRef,
  useState,
  type ReactNode,
  type SetStateAction,
} from "react";
import { useTranslation } from "react-i18next";
import { useLocation, useNavigate } from "react-router";
import { toast } from "@/ui/toast";
import { statusOf } from "../api/errors";
import { onWindowEvent } from "../shared/events";
import { buildPath, decodeRouteValue } from "../shared/paths";
import { keyedDebounce } from "../shared/retry";
import { LOCAL_KEYS, SESSION_KEYS, readJson, writeJson } from "../shared/storage";
import { contextApi } from "./api";
import {
  classifyEnvironmentFailure,
  fieldOption,
  normaliseEnvironment,
  unwrapEnvironmentAnswer,
  withFieldOption,
  type Environment,
} from "./model";

export interface EnvironmentContextValue {
  environment: Environment | null;
  setEnvironment: (next: SetStateAction<Environment | null>) => void;
  handleEnvironmentChange: (environment: Environment) => void;
  refreshEnvironment: () => Promise<void>;
  isRouteEnvironmentResolving: boolean;
  isDirty: boolean;
  setIsDirty: (value: boolean) => void;
  updateFieldVisibility: (key: string, option: string) => void;
  isChatOpen: boolean;
  setChatOpen: (open: boolean) => void;
}

const EnvironmentContext = createContext<EnvironmentContextValue | null>(null);

const routeParts = (path: string) => {
  const match = /^\/c\/([^/]+)(?:\/e\/([^/]+))?/.exec(path);
  return { enterprise: match?.[1] ?? null, environment: match?.[2] ?? null };
};

/** An environment with this uuid in the cached folder or environment lists, if any. */
export function findCachedEnvironment(client: QueryClient, uuid: string): Environment | null {
  const seen: unknown[] = [];
  const collect = (value: unknown, depth = 0) => {
    if (depth > 6 || !value || typeof value !== "object") return;
    if (Array.isArray(value)) {
      for (const item of value) collect(item, depth + 1);
      return;
    }
    const record = value as Record<string, unknown>;
    if (record.uuid === uuid && "name" in record) seen.push(record);
    for (const field of ["environments", "favorite_environments", "folders", "children", "data"])
      collect(record[field], depth + 1);
  };
  for (const [, data] of [
    ...client.getQueriesData({ queryKey: ["folders"] }),
    ...client.getQueriesData({ queryKey: ["environments"] }),
  ])
    collect(data);
  for (const candidate of seen) {
    const environment = normaliseEnvironment(candidate);
    if (environment) return environment;
  }
  return null;
}

function loadEnvironment(uuid: string): Promise<Environment> {
  return contextApi.environment(uuid).then((answer) => {
    const { record, breadcrumb } = unwrapEnvironmentAnswer(answer);
    const environment = normaliseEnvironment(record, breadcrumb);
    if (!environment)
      throw Object.assign(new Error("environment answer does not normalise"), { status: 404 });
    return environment;
  });
}

export function EnvironmentProvider({ children }: { children: ReactNode }) {
  const { t } = useTranslation();
  const client = useQueryClient();
  const location = useLocation();
  const navigate = useNavigate();
  const [environment, setEnvironmentState] = useState<Environment | null>(() => {
    const stored = normaliseEnvironment(readJson("session", SESSION_KEYS.selectedEnvironment));
    const route = routeParts(window.location.pathname).environment;
    return stored && (route === null || decodeRouteValue(route) === stored.uuid) ? stored : null;
  });
  const [isDirty, setIsDirtyState] = useState(() => readJson("local", LOCAL_KEYS.environmentDirty) === true);
  const [isChatOpen, setChatOpen] = useState(false);
  const latestRequested = useRef<string | null>(null);
  const droppedFor = useRef(new Set<string>());
  const environmentRef = useRef(environment);
  useEffect(() => {
    environmentRef.current = environment;
  }, [environment]);
  // per field: the option before the first change of a pending burst, for rollback
  const previousOptions = useRef(new Map<string, string | undefined>());

  const setEnvironment = useCallback((next: SetStateAction<Environment | null>) => {
    setEnvironmentState((current) => {
      let value = typeof next === "function" ? next(current) : next;
      if (value && current && value.uuid === current.uuid && previousOptions.current.size > 0)
        value = { ...value, fields: current.fields };
      writeJson("session", SESSION_KEYS.selectedEnvironment, value);
      return value;
    });
  }, []);

  const setIsDirty = useCallback((value: boolean) => {
    writeJson("local", LOCAL_KEYS.environmentDirty, value);
    setIsDirtyState(value);
  }, []);

  const dropAndLeave = useCallback(
    (enterpriseUuid: string, message: string) => {
      setEnvironment(null);
      toast.error(message);
      void navigate(buildPath("/c/:uuid", { uuid: enterpriseUuid }), { replace: true });
    },
    [navigate, setEnvironment],
  );

  // resolving while the route names an environment that is not the current one yet
  const routeEnvironmentUuid = routeParts(location.pathname).environment;
  const isRouteEnvironmentResolving =
    routeEnvironmentUuid !== null && decodeRouteValue(routeEnvironmentUuid) !== environment?.uuid;

  // the route's environment becomes the current one
  const { enterprise: routeEnterprise, environment: routeEnvironment } = routeParts(location.pathname);
  useEffect(() => {
    if (!routeEnterprise || !routeEnvironment) return;
    const uuid = decodeRouteValue(routeEnvironment);
    if (uuid === environmentRef.current?.uuid) return;
    latestRequested.current = uuid;
    const cached = findCachedEnvironment(client, uuid);
    // a cached copy shows at once; the server's answer replaces it
    if (cached) void Promise.resolve().then(() => latestRequested.current === uuid && setEnvironment(cached));
    loadEnvironment(uuid).then(
      (loaded) => {
        if (latestRequested.current !== uuid) return;
        setEnvironment(loaded);
      },
      (error: unknown) => {
        if (latestRequested.current !== uuid) return;
        const reason =
          error instanceof Error && "status" in error && error.status === 404
            ? "invalid"
            : classifyEnvironmentFailure(statusOf(error));
        const marker = `${routeEnterprise}|${uuid}|${reason}`;
        if (droppedFor.current.has(marker)) return;
        droppedFor.current.add(marker);
        dropAndLeave(
          decodeRouteValue(routeEnterprise),
          t(
            reason === "unknown"
              ? "environment_route_resolution_failed_redirected"
              : "invalid_environment_url_redirected",
          ),
        );
      },
    );
  }, [routeEnterprise, routeEnvironment]); // eslint-disable-line react-hooks/exhaustive-deps

  const refreshSequence = useRef(0);
  const refreshEnvironment = useCallback(async () => {
    const uuid = environmentRef.current?.uuid;
    if (!uuid) return;
    const mine = ++refreshSequence.current;
    try {
      const loaded = await loadEnvironment(uuid);
      if (mine === refreshSequence.current) setEnvironment(loaded);
    } catch {
      // the current record stays
    }
  }, [setEnvironment]);

  const handleEnvironmentChange = useCallback(
    (next: Environment) => {
      const current = environmentRef.current;
      if (next.uuid === current?.uuid) return;
      setIsDirty(true);
      if (next.user_permission) {
        const keepBreadcrumb =
          !next.breadcrumb && current?.breadcrumb && current.folder_id === next.folder_id;
        setEnvironment(keepBreadcrumb ? { ...next, breadcrumb: current.breadcrumb } : next);
      }
      loadEnvironment(next.uuid).then(setEnvironment, () => undefined);
    },
    [setEnvironment, setIsDirty],
  );

  // window events about environments
  useEffect(() => {
    const enterpriseUuid = () => routeParts(window.location.pathname).enterprise;
    const stops = [
      onWindowEvent("kvor:clear-environment", () => setEnvironment(null)),
      onWindowEvent("kvor:environment-updated", (detail) => {
        setEnvironmentState((current) => {
          if (!current || String(detail.id) !== String(current.id)) return current;
          const merged =
            normaliseEnvironment({
              ...current,
              ...detail,
              ...(previousOptions.current.size > 0 ? { fields: current.fields } : {}),
            }) ?? current;
          writeJson("session", SESSION_KEYS.selectedEnvironment, merged);
          return merged;
        });
      }),
      onWindowEvent("kvor:environment-permission-updated", (detail) => {
        if (String(detail.id) === String(environmentRef.current?.id)) void refreshEnvironment();
      }),
      onWindowEvent("kvor:environment-deleted", (detail) => {
        if (String(detail.id) !== String(environmentRef.current?.id)) return;
        setEnvironment(null);
        toast.error(t("environment_deleted_by_someone_else"), { id: "environment-deleted-elsewhere" });
        const uuid = enterpriseUuid();
        if (uuid) void navigate(`/c/${uuid}`);
      }),
    ];
    return () => stops.forEach((stop) => stop());
  }, [navigate, refreshEnvironment, setEnvironment, t]);

  const visibility = useRef<ReturnType<typeof keyedDebounce<{ uuid: string; option: string }>> | null>(null);
  useEffect(() => {
    const debounced = keyedDebounce<{ uuid: string; option: string }>(300, (key, { uuid, option }) => {
      const previous = previousOptions.current.get(key);
      contextApi.fieldVisibility(uuid, key, option).then(
        () => previousOptions.current.delete(key),
        () => {
          previousOptions.current.delete(key);
          toast.error(t("field_visibility_refused"));
          // back to the option the field had before this change
          setEnvironmentState((current) => {
            if (!current || current.uuid !== uuid) return current;
            const restored = { ...current, fields: withFieldOption(current.fields, key, previous ?? "BOTH") };
            writeJson("session", SESSION_KEYS.selectedEnvironment, restored);
            return restored;
          });
        },
      );
    });
    visibility.current = debounced;
    return () => debounced.cancelAll();
  }, [t]);

  const updateFieldVisibility = useCallback((key: string, option: string) => {
    const current = environmentRef.current;
    if (!current) return;
    if (!previousOptions.current.has(key)) previousOptions.current.set(key, fieldOption(current.fields, key));
    const next = { ...current, fields: withFieldOption(current.fields, key, option) };
    writeJson("session", SESSION_KEYS.selectedEnvironment, next);
    setEnvironmentState(next);
    visibility.current?.schedule(key, { uuid: current.uuid, option });
  }, []);

  const value = useMemo<EnvironmentContextValue>(
    () => ({
      environment,
      setEnvironment,
      handleEnvironmentChange,
      refreshEnvironment,
      isRouteEnvironmentResolving,
      isDirty,
      setIsDirty,
      updateFieldVisibility,
      isChatOpen,
      setChatOpen,
    }),
    [
      environment,
      setEnvironment,
      handleEnvironmentChange,
      refreshEnvironment,
      isRouteEnvironmentResolving,
      isDirty,
      setIsDirty,
      updateFieldVisibility,
      isChatOpen,
    ],
  );
  return <EnvironmentContext.Provider value={value}>{children}</EnvironmentContext.Provider>;
}

export function useEnvironmentContext(): EnvironmentContextValue {
  const value = useContext(EnvironmentContext);
  if (!value) throw new Error("useEnvironmentContext must be used within an EnvironmentProvider");
  return value;
}
