import { CalendarDays, House, ListChecks, MessagesSquare, NotebookPen, type LucideIcon } from "lucide-react";
import { memo, type MouseEvent } from "react";
import { useTranslation } from "react-i18next";
import { SESSION_KEYS, readJson } from "@/core/shared/storage";
import { cn } from "@/ui/cn";
import { currentLocation, navigateTo, useLocationValue } from "./locationStore";
import { loadPositionMemory, positionKeys, positionText } from "./positionMemory";
import { sectionFromPath, sectionTargets, type ChatSummary, type Section } from "./sections";
import { decodeRouteValue } from "@/core/shared/paths";

const BUTTONS: { section: Section; label: string; Icon: LucideIcon }[] = [
  { section: "home", label: "home_button", Icon: House },
  { section: "tasks", label: "my_tasks_text", Icon: ListChecks },
  { section: "calendar", label: "sidebar.nav_main.calendar", Icon: CalendarDays },
  { section: "notes", label: "my_notes", Icon: NotebookPen },
  { section: "chat", label: "chat_text", Icon: MessagesSquare },
];

function idOf(value: unknown): string | null {
  const id = value && typeof value === "object" ? (value as { id?: unknown }).id : value;
  return typeof id === "number" || (typeof id === "string" && id !== "") ? String(id) : null;
}

/** Where a section button leads, read at click time from the stored places. */
function targetOf(section: Section, uuid: string): string {
  const { pathname, search } = currentLocation();
  const stored = readJson("session", SESSION_KEYS.chats);
  const chats = Array.isArray(stored) ? (stored as ChatSummary[]) : [];
  const chatInPath = new RegExp(`^/c/[^/]+/chat/([^/]+)`).exec(pathname)?.[1];
  const currentChat =
    chatInPath && !["scheduled", "directories"].includes(chatInPath)
      ? decodeRouteValue(chatInPath)
      : idOf(readJson("session", SESSION_KEYS.currentChat));
  return sectionTargets(uuid, {
    current: pathname + search,
    lastAccess: positionText(positionKeys.lastAccess(uuid)),
    notesQuery: positionText(positionKeys.notesSearch(uuid)),
    currentChatId: currentChat,
    storedChatId: loadPositionMemory().lastChatId[uuid] ?? null,
    chats,
  })[section];
}

/** The five section buttons; only a change of section re-renders them. */
export const SectionButtons = memo(function SectionButtons({ uuid }: { uuid: string }) {
  const { t } = useTranslation();
  const active = useLocationValue((pathname) => sectionFromPath(pathname));
  return (
    <nav aria-label={t("sections_label")} className="flex items-center gap-1">
      {BUTTONS.map(({ section, label, Icon }) => {
        const go = (event: MouseEvent<HTMLAnchorElement>) => {
          if (event.button !== 0 || event.metaKey || event.ctrlKey || event.shiftKey || event.altKey) {
            event.currentTarget.href = targetOf(section, uuid);
            return;
          }
          event.preventDefault();
          navigateTo(targetOf(section, uuid));
        };
        return (
          <a
            key={section}
            href={`/c/${encodeURIComponent(uuid)}`}
            onClick={go}
            onAuxClick={go}
            aria-current={active === section ? "page" : undefined}
            data-section={section}
            className={cn(
              "flex h-8 items-center gap-1.5 rounded-md px-2 text-sm text-zinc-700 hover:bg-zinc-100 focus-visible:outline-2 focus-visible:outline-brand-500 dark:text-zinc-200 dark:hover:bg-zinc-800",
              active === section &&
                "bg-brand-50 font-medium text-brand-700 dark:bg-brand-900 dark:text-brand-100",
            )}
          >
            <Icon aria-hidden="true" size={16} />
            <span className="hidden lg:inline">{t(label)}</span>
            <span className="sr-only lg:hidden">{t(label)}</span>
          </a>
        );
      })}
    </nav>
  );
});
