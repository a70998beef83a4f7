import {
  CircleHelp,
  FileText,
  Layers,
  LayoutTemplate,
  MessageCircle,
  Settings,
  Trash2,
  type LucideIcon,
} from "lucide-react";
import { memo, Suspense, useEffect, useRef } from "react";
import { useTranslation } from "react-i18next";
import { useEnterpriseContext } from "@/core/context/EnterpriseProvider";
import { useRole } from "@/core/context/queries";
import { cn } from "@/ui/cn";
import { Tooltip } from "@/ui/Overlays";
import { EnterpriseSwitcher } from "./EnterpriseSwitcher";
import { FrameLink } from "./FrameLink";
import { useLocationValue } from "./locationStore";
import { loadPositionMemory, positionKeys, updatePositionMemory } from "./positionMemory";
import { ResizeHandle } from "./ResizeHandle";
import { sectionFromPath, type Section } from "./sections";
import { SIDEBAR } from "./sidebarResize";
import { useSidebarState } from "./SidebarState";
import { UserMenu } from "./UserMenu";
import { lazyNamed } from "@/core/app/lazyScreen";

// the tree brings drag and drop and the icon picker: loaded beside the frame, not in it
const SidebarTree = lazyNamed(() => import("@/workspaces/tree/SidebarTree"), "SidebarTree");
// the chat list brings the chat records and store: loaded when the chat section opens
const ChatSidebar = lazyNamed(() => import("@/chat/list/ChatSidebar"), "ChatSidebar");

interface Option {
  label: string;
  path: string;
  Icon: LucideIcon;
  staff?: boolean;
}

const MORE_OPTIONS: Option[] = [
  { label: "settings_text", path: "/settings", Icon: Settings, staff: true },
  { label: "environment_text", path: "/environments", Icon: Layers },
  { label: "whatsapp_text", path: "/settings/whatsapp", Icon: MessageCircle, staff: true },
  { label: "my_forms", path: "/settings/forms", Icon: FileText, staff: true },
  { label: "models_text", path: "/models", Icon: LayoutTemplate },
  { label: "trash_text", path: "/trash", Icon: Trash2, staff: true },
  { label: "help_text", path: "/help", Icon: CircleHelp },
];

const SECTION_BODY: Record<Exclude<Section, "home">, string> = {
  chat: "sidebar_body.chat",
  notes: "sidebar_body.notes",
  calendar: "sidebar_body.calendar",
  tasks: "sidebar_body.tasks",
};

function MoreOptions({ uuid, compact }: { uuid: string; compact: boolean }) {
  const { t } = useTranslation();
  const { enterprise } = useEnterpriseContext();
  const role = useRole(enterprise?.id);
  const staff = role.isAdmin || role.isManager;
  const root = `/c/${encodeURIComponent(uuid)}`;
  return (
    <nav aria-label={t("more_options")}>
      {compact ? null : (
        <h2 className="px-2 pb-1 text-xs font-medium tracking-wide text-zinc-500 uppercase dark:text-zinc-400">
          {t("more_options")}
        </h2>
      )}
      <ul className="flex flex-col gap-0.5">
        {MORE_OPTIONS.filter((option) => !option.staff || staff).map(({ label, path, Icon }) => {
          const link = (
            <FrameLink
              to={root + path}
              aria-label={compact ? t(label) : undefined}
              className={cn(
                "flex items-center gap-2 rounded-md px-2 py-1.5 text-sm text-zinc-700 hover:bg-zinc-100 focus-visible:outline-2 focus-visible:outline-brand-500 dark:text-zinc-200 dark:hover:bg-zinc-800",
                compact && "justify-center",
              )}
            >
              <Icon aria-hidden="true" size={16} />
              {compact ? null : t(label)}
            </FrameLink>
          );
          return <li key={path}>{compact ? <Tooltip content={t(label)}>{link}</Tooltip> : link}</li>;
        })}
      </ul>
    </nav>
  );
}

/** The body follows the section; its scroll offset is remembered per section and enterprise. */
function SidebarBody({ uuid, compact }: { uuid: string; compact: boolean }) {
  const { t } = useTranslation();
  const section = useLocationValue((pathname) => sectionFromPath(pathname));
  const body = useRef<HTMLDivElement>(null);
  const key = positionKeys.sidebarScroll(section, uuid);

  useEffect(() => {
    const element = body.current;
    if (!element) return;
    const stored = loadPositionMemory().scroll[key];
    element.scrollTop = typeof stored === "number" ? stored : 0;
    let timer: ReturnType<typeof setTimeout> | undefined;
    const onScroll = () => {
      clearTimeout(timer);
      timer = setTimeout(() => {
        const top = element.scrollTop;
        updatePositionMemory((memory) => {
          memory.scroll[key] = top;
        });
      }, 200);
    };
    element.addEventListener("scroll", onScroll, { passive: true });
    return () => {
      clearTimeout(timer);
      element.removeEventListener("scroll", onScroll);
    };
  }, [key]);

  return (
    <div ref={body} className="min-h-0 flex-1 overflow-y-auto p-2">
      {section === "home" ? (
        <>
          {compact ? null : (
            <Suspense fallback={<div className="mb-3 h-24" aria-hidden="true" />}>
              <SidebarTree uuid={uuid} />
            </Suspense>
          )}
          <MoreOptions uuid={uuid} compact={compact} />
        </>
      ) : compact ? null : section === "chat" ? (
        <Suspense fallback={<div className="h-24" aria-hidden="true" />}>
          <ChatSidebar uuid={uuid} />
        </Suspense>
      ) : (
        <p className="px-2 py-4 text-sm text-zinc-500 dark:text-zinc-400">{t(SECTION_BODY[section])}</p>
      )}
    </div>
  );
}

/** The resizable sidebar: the section's body and, at the foot, the enterprise switcher and the user menu. */
export const Sidebar = memo(function Sidebar({ uuid }: { uuid: string }) {
  const { t } = useTranslation();
  const { width, collapsed } = useSidebarState();
  return (
    <aside
      id="app-sidebar"
      aria-label={t("sidebar_label")}
      data-collapsed={collapsed ? "true" : "false"}
      style={{ width: collapsed ? SIDEBAR.collapsed : width }}
      className="relative flex shrink-0 flex-col border-r border-zinc-200 bg-zinc-50 dark:border-zinc-800 dark:bg-zinc-900"
    >
      <SidebarBody uuid={uuid} compact={collapsed} />
      <div className="flex flex-col gap-1 border-t border-zinc-200 p-2 dark:border-zinc-800">
        <EnterpriseSwitcher compact={collapsed} />
        <UserMenu compact={collapsed} />
      </div>
      <ResizeHandle />
    </aside>
  );
});
