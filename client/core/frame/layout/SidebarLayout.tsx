import { memo, Profiler, useEffect, useRef } from "react";
import { Navigate, Outlet } from "react-router";
import { useAuth } from "@/core/auth/AuthProvider";
import { useEnterpriseContext } from "@/core/context/EnterpriseProvider";
import { loadLayoutMemory, saveLayoutMemory, visitPatch } from "./layoutMemory";
import { currentLocation, subscribeLocation } from "./locationStore";
import { positionKeys, updatePositionMemory } from "./positionMemory";
import { recordFrameRender } from "./profiling";
import { Sidebar } from "./Sidebar";
import { SidebarStateProvider } from "./SidebarState";
import { TopBar } from "./TopBar";
import { RegistrationHost } from "@/workspaces/registration/RegistrationHost";

/** Paths worth returning to from "Home": a board, a folder or a task. */
export function isLastAccessPath(pathname: string, uuid: string): boolean {
  const root = `/c/${encodeURIComponent(uuid)}`;
  return ["/e/", "/f/", "/t/"].some((part) => pathname.startsWith(root + part));
}

/** Remembers the place on every route change inside the enterprise, without re-rendering anything. */
function usePlaceMemory(userId: number | null, enterpriseId: number, uuid: string) {
  const last = useRef(userId === null ? null : loadLayoutMemory(userId, enterpriseId));
  useEffect(() => {
    last.current = userId === null ? null : loadLayoutMemory(userId, enterpriseId);
    const remember = () => {
      const { pathname, search } = currentLocation();
      if (isLastAccessPath(pathname, uuid))
        updatePositionMemory((memory) => {
          memory.data[positionKeys.lastAccess(uuid)] = pathname + search;
        });
      if (userId === null || !last.current) return;
      const patch = visitPatch(last.current, pathname);
      if (patch) last.current = saveLayoutMemory(userId, enterpriseId, patch);
    };
    remember();
    return subscribeLocation(remember);
  }, [userId, enterpriseId, uuid]);
}

const Frame = memo(function Frame({
  uuid,
  userId,
  enterpriseId,
}: {
  uuid: string;
  userId: number | null;
  enterpriseId: number;
}) {
  usePlaceMemory(userId, enterpriseId, uuid);
  return (
    <SidebarStateProvider>
      <div className="flex h-dvh flex-col bg-white text-zinc-900 dark:bg-zinc-950 dark:text-zinc-100">
        <Profiler id="top-bar" onRender={recordFrameRender}>
          <TopBar uuid={uuid} />
        </Profiler>
        <div className="flex min-h-0 flex-1">
          <Profiler id="sidebar" onRender={recordFrameRender}>
            <Sidebar uuid={uuid} />
          </Profiler>
          <main id="main-content" className="flex min-w-0 flex-1 flex-col overflow-auto">
            <Outlet />
          </main>
        </div>
        <RegistrationHost />
      </div>
    </SidebarStateProvider>
  );
});

/** The layout of everything inside an enterprise: top bar, resizable sidebar and the screen. */
export function SidebarLayout() {
  const { enterprise } = useEnterpriseContext();
  const { user } = useAuth();
  if (!enterprise) return <Navigate to="/" replace />;
  return <Frame uuid={enterprise.uuid} userId={user?.id ?? null} enterpriseId={enterprise.id} />;
}
