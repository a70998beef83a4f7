/**
 * The chat section of the sidebar: favourites, direct messages, environments, channels and
 * external connections, each in its stored order or newest first, with unread badges, a hide
 * button per chat and the dialog that starts a direct chat. Chats are rearranged by dragging
 * (or with the keyboard from each row's handle), into and out of favourites too.
 */
import {
  closestCenter,
  DndContext,
  KeyboardSensor,
  MeasuringStrategy,
  pointerWithin,
  PointerSensor,
  useDroppable,
  useSensor,
  useSensors,
  type Announcements,
  type CollisionDetection,
} from "@dnd-kit/core";
import {
  SortableContext,
  sortableKeyboardCoordinates,
  useSortable,
  verticalListSortingStrategy,
} from "@dnd-kit/sortable";
import { CSS } from "@dnd-kit/utilities";
import { BookUser, ChevronDown, ChevronRight, GripVertical, Hash, Plus, Star, X } from "lucide-react";
import { type ReactNode, useMemo, useState } from "react";
import { useTranslation } from "react-i18next";
import { Link, useLocation, useNavigate } from "react-router";
import { toast } from "@/ui/toast";
import { useQueryClient } from "@tanstack/react-query";
import { useAuth } from "@/core/auth/AuthProvider";
import { useEnterpriseContext } from "@/core/context/enterpriseContext";
import { cn } from "@/ui/cn";
import { Dialog } from "@/ui/Dialog";
import { Avatar, Skeleton } from "@/ui/Feedback";
import { chatApi } from "../api/chatApi";
import { hexColour, type Chat, type ChatList } from "../model/records";
import { chatStore, useChatStore } from "../store/chatStore";
import { chatKeys, useChatList, useEnterprisePeople } from "./queries";
import { useChatListEvents } from "./received";
import { badgeText, groupSections, SECTION_IDS, type SectionId } from "./sections";
import { withFavorite } from "./reorder";
import { FAVORITES_DROPZONE, sectionDropId, useSidebarDrop } from "./useSidebarDrop";
import { messagesKey } from "../timeline/pages";
import { messagesQuery } from "../timeline/queries";

const chatPath = (uuid: string, chatId: string | number) =>
  `/c/${encodeURIComponent(uuid)}/chat/${encodeURIComponent(String(chatId))}/messages`;

function ChatItem({ chat, uuid, active }: { chat: Chat; uuid: string; active: boolean }) {
  const { t } = useTranslation();
  const navigate = useNavigate();
  const client = useQueryClient();
  const typing = useChatStore((state) => (state.typingByChatId[String(chat.id)]?.length ?? 0) > 0);
  const { setNodeRef, setActivatorNodeRef, listeners, attributes, transform, transition, isDragging } =
    useSortable({
      id: String(chat.id),
    });
  const unread = chat.unread_messages ?? 0;
  const showBadge = unread > 0 && !active;
  const hide = () => {
    chatApi
      .toggleList(chat.id)
      .then((action) => {
        if (action === "hidden") chatStore.removeChat(chat.id);
      })
      .catch(() => toast.error(t("chat_page.sidebar.hide_error")));
  };
  const { enterprise } = useEnterpriseContext();
  // The flag is flipped in the store and in the cached list alike: the store is rebuilt from
  // that list whenever it changes (a reorder, say), which must not undo the flip.
  const favorite = () => {
    const before = Boolean(chat.is_favorite);
    const apply = (isFavorite: boolean) => {
      chatStore.setChatFavorite(chat.id, isFavorite);
      if (enterprise)
        client.setQueryData<ChatList>(chatKeys.list(enterprise.id), (list) =>
          list ? withFavorite(list, chat, isFavorite) : list,
        );
    };
    apply(!before);
    chatApi.toggleFavorite(chat.id).catch(() => apply(before));
  };
  const prefetch = () => {
    const key = messagesKey(String(chat.id));
    const state = client.getQueryState(key);
    if (state?.dataUpdatedAt && Date.now() - state.dataUpdatedAt < 30_000) return;
    client.infiniteQuery(messagesQuery(String(chat.id))).catch(() => undefined);
  };
  return (
    <li
      ref={setNodeRef}
      {...listeners}
      style={{ transform: CSS.Translate.toString(transform), transition }}
      className={cn("group/item relative", isDragging && "z-10 opacity-60")}
      data-testid={`chat-item-${chat.id}`}
    >
      <a
        href={chatPath(uuid, chat.id)}
        draggable={false}
        aria-current={active ? "page" : undefined}
        onMouseEnter={prefetch}
        onClick={(event) => {
          if (event.button !== 0 || event.metaKey || event.ctrlKey || event.shiftKey) return;
          event.preventDefault();
          void navigate(chatPath(uuid, chat.id));
        }}
        className={cn(
          "flex items-center gap-2 rounded-md px-2 py-1.5 pr-[4.5rem] text-sm text-zinc-700 hover:bg-zinc-100 focus-visible:outline-2 focus-visible:outline-brand-500 dark:text-zinc-200 dark:hover:bg-zinc-800",
          active && "bg-zinc-200/70 dark:bg-zinc-800",
        )}
      >
        {chat.kind === "direct" ? (
          <span className="relative shrink-0">
            <Avatar name={chat.name || "?"} color={hexColour(chat.avatar?.color)} size={22} />
            <span
              aria-hidden="true"
              className={cn(
                "absolute -right-0.5 -bottom-0.5 h-2.5 w-2.5 rounded-full border-2 border-zinc-50 dark:border-zinc-900",
                chat.status === "online"
                  ? "bg-emerald-500"
                  : chat.status === "absent"
                    ? "bg-amber-400"
                    : "bg-zinc-400",
              )}
            />
          </span>
        ) : chat.kind === "environment" ? (
          <span
            aria-hidden="true"
            className="h-3 w-3 shrink-0 rounded-full"
            style={{ backgroundColor: hexColour(chat.avatar?.color) ?? "#64748b" }}
          />
        ) : (
          <Hash aria-hidden="true" size={16} className="shrink-0 text-zinc-500" />
        )}
        <span
          className={cn(
            "min-w-0 flex-1 truncate",
            showBadge && "font-semibold text-zinc-900 dark:text-white",
          )}
        >
          {typing && chat.kind === "direct" ? (
            <span aria-label={t("chat_page.sidebar.typing")}>•••</span>
          ) : (
            chat.name
          )}
        </span>
        {showBadge ? (
          <span
            className="rounded-full bg-red-600 px-1.5 text-[11px] font-semibold text-white"
            aria-label={t("chat_page.sidebar.unread", { count: unread })}
          >
            {badgeText(unread)}
          </span>
        ) : null}
      </a>
      <span className="absolute top-1/2 right-1 hidden -translate-y-1/2 gap-0.5 group-focus-within/item:flex group-hover/item:flex">
        <button
          type="button"
          ref={setActivatorNodeRef}
          {...attributes}
          aria-label={t("chat_page.sidebar.drag.handle", { name: chat.name })}
          className="cursor-grab rounded p-0.5 text-zinc-500 hover:bg-zinc-200 dark:hover:bg-zinc-700"
        >
          <GripVertical size={13} aria-hidden="true" />
        </button>
        <button
          type="button"
          onClick={favorite}
          aria-label={chat.is_favorite ? t("chat_page.sidebar.unfavorite") : t("chat_page.sidebar.favorite")}
          aria-pressed={Boolean(chat.is_favorite)}
          className="rounded p-0.5 text-zinc-500 hover:bg-zinc-200 dark:hover:bg-zinc-700"
        >
          <Star
            size={13}
            aria-hidden="true"
            className={chat.is_favorite ? "fill-amber-400 text-amber-500" : ""}
          />
        </button>
        <button
          type="button"
          onClick={hide}
          aria-label={t("chat_page.sidebar.hide")}
          className="rounded p-0.5 text-zinc-500 hover:bg-zinc-200 dark:hover:bg-zinc-700"
        >
          <X size={13} aria-hidden="true" />
        </button>
      </span>
    </li>
  );
}

function AddPersonDialog({ open, onOpenChange }: { open: boolean; onOpenChange: (open: boolean) => void }) {
  const { t } = useTranslation();
  const { enterprise } = useEnterpriseContext();
  const { user } = useAuth();
  const navigate = useNavigate();
  const people = useEnterprisePeople(enterprise?.id, open);
  const chats = useChatStore((state) => state.chats);
  const listed = useMemo(
    () =>
      new Set(
        Object.values(chats)
          .filter(
            (chat) =>
              chat.kind === "direct" && chat.contact_user_id !== undefined && chat.contact_user_id !== null,
          )
          .map((chat) => String(chat.contact_user_id)),
      ),
    [chats],
  );
  const collator = useMemo(() => new Intl.Collator("pt-BR"), []);
  const candidates = (people.data ?? [])
    .filter((person) => String(person.id) !== String(user?.id) && !listed.has(String(person.id)))
    .sort((a, b) => collator.compare(a.name, b.name));
  const open_ = (personId: string | number) => {
    chatApi
      .createDirect(personId)
      .then((chat) => {
        chatStore.insertChat(chat);
        onOpenChange(false);
        if (enterprise?.uuid) void navigate(chatPath(enterprise.uuid, chat.id));
      })
      .catch(() => toast.error(t("error_opening_chat")));
  };
  return (
    <Dialog
      open={open}
      onOpenChange={onOpenChange}
      title={t("chat_page.sidebar.add.people")}
      description={t("chat_page.add_people.description")}
      closeLabel={t("close_text")}
    >
      {people.isPending ? (
        <p className="text-sm text-zinc-500">{t("loading_text")}</p>
      ) : candidates.length === 0 ? (
        <p className="text-sm text-zinc-500">{t("chat_page.add_people.empty")}</p>
      ) : (
        <ul className="flex max-h-80 flex-col gap-1 overflow-y-auto">
          {candidates.map((person) => (
            <li key={String(person.id)}>
              <button
                type="button"
                onClick={() => open_(person.id)}
                className="flex w-full items-center gap-2 rounded-md px-2 py-1.5 text-left text-sm hover:bg-zinc-100 dark:hover:bg-zinc-800"
              >
                <Avatar name={person.name} color={hexColour(person.color_icon_enterprise?.color)} size={24} />
                <span className="flex-1 truncate">{person.name}</span>
                <span className="truncate text-xs text-zinc-500">{person.email}</span>
              </button>
            </li>
          ))}
        </ul>
      )}
    </Dialog>
  );
}

/** The target under the pointer; for the keyboard (or between rows) the nearest one. */
const underPointerFirst: CollisionDetection = (args) => {
  // The favourites zone appears only once a drag has started: it is found by its live box.
  const point = args.pointerCoordinates;
  const zone = args.droppableContainers.find((container) => container.id === FAVORITES_DROPZONE);
  const box = zone?.node.current?.getBoundingClientRect();
  if (
    zone &&
    point &&
    box &&
    point.x >= box.left &&
    point.x <= box.right &&
    point.y >= box.top &&
    point.y <= box.bottom
  )
    return [{ id: zone.id, data: { droppableContainer: zone, value: 0 } }];
  // A chat row under the pointer wins over the list around it.
  const under = pointerWithin(args);
  const rows = under.filter((collision) => !String(collision.id).startsWith("section:"));
  if (rows.length > 0) return rows;
  return under.length > 0 ? under : closestCenter(args);
};

/** One section's list: sortable among itself, and a drop target for its empty space. */
function SectionList({
  section,
  ids,
  labelledBy,
  children,
}: {
  section: SectionId;
  ids: string[];
  labelledBy: string;
  children: ReactNode;
}) {
  const { setNodeRef, isOver } = useDroppable({ id: sectionDropId(section) });
  return (
    <SortableContext id={section} items={ids} strategy={verticalListSortingStrategy}>
      <ul
        ref={setNodeRef}
        aria-labelledby={labelledBy}
        className={cn("flex min-h-2 flex-col gap-0.5 rounded-md", isOver && "bg-brand-500/5")}
      >
        {children}
      </ul>
    </SortableContext>
  );
}

/** Shown while a chat is dragged and there are no favourites yet. */
function FavoritesDropZone() {
  const { t } = useTranslation();
  const { setNodeRef, isOver } = useDroppable({ id: FAVORITES_DROPZONE });
  return (
    <div
      ref={setNodeRef}
      data-testid="favorites-dropzone"
      className={cn(
        "flex items-center gap-2 rounded-md border border-dashed px-3 py-3 text-xs",
        isOver
          ? "border-amber-500 bg-amber-50 text-amber-800 dark:bg-amber-950/40 dark:text-amber-200"
          : "border-zinc-300 text-zinc-500 dark:border-zinc-700 dark:text-zinc-400",
      )}
    >
      <Star size={14} aria-hidden="true" />
      {isOver ? t("chat_page.sidebar.drag.drop_favorite") : t("chat_page.sidebar.drag.drag_favorite")}
    </div>
  );
}

export function ChatSidebar({ uuid }: { uuid: string }) {
  const { t } = useTranslation();
  const { enterprise } = useEnterpriseContext();
  const list = useChatList(enterprise?.id);
  const chats = useChatStore((state) => state.chats);
  const { pathname } = useLocation();
  const activeId = /\/chat\/([^/]+)/.exec(pathname)?.[1];
  useChatListEvents(enterprise?.id, activeId);
  const [collapsed, setCollapsed] = useState<Partial<Record<SectionId, boolean>>>({});
  const [adding, setAdding] = useState(false);
  const sort = list.data?.chats_style?.sort ?? null;
  const sections = useMemo(() => groupSections(Object.values(chats), sort), [chats, sort]);
  const empty = Object.keys(chats).length === 0;
  const drop = useSidebarDrop(enterprise?.id, sections);
  const sensors = useSensors(
    useSensor(PointerSensor, { activationConstraint: { distance: 8 } }),
    useSensor(KeyboardSensor, { coordinateGetter: sortableKeyboardCoordinates }),
  );
  const nameOf = (id: string | number) => chats[String(id)]?.name ?? "";
  const placeOf = (id: string | number) => {
    const key = String(id);
    if (key === FAVORITES_DROPZONE) return t("chat_page.sidebar.sections.favorites");
    if (key.startsWith("section:")) return t(`chat_page.sidebar.sections.${key.slice(8)}`);
    return nameOf(id);
  };
  const announcements: Announcements = {
    onDragStart: ({ active }) => t("chat_page.sidebar.drag.picked", { name: nameOf(active.id) }),
    onDragOver: ({ active, over }) =>
      over
        ? t("chat_page.sidebar.drag.over", { name: nameOf(active.id), target: placeOf(over.id) })
        : undefined,
    onDragEnd: ({ active, over }) =>
      over
        ? t("chat_page.sidebar.drag.dropped", { name: nameOf(active.id), target: placeOf(over.id) })
        : t("chat_page.sidebar.drag.cancelled", { name: nameOf(active.id) }),
    onDragCancel: ({ active }) => t("chat_page.sidebar.drag.cancelled", { name: nameOf(active.id) }),
  };

  if (list.isPending && empty)
    return (
      <div className="flex flex-col gap-4 p-2" aria-hidden="true">
        {[1, 8, 6].map((rows, g) => (
          <div key={g} className="flex flex-col gap-2">
            <Skeleton className="h-3 w-24" />
            {Array.from({ length: rows }, (_, i) => (
              <Skeleton key={i} className="h-5 w-full" />
            ))}
          </div>
        ))}
      </div>
    );

  const favoritesZone = drop.dragged !== null && !drop.dragged.is_favorite && sections.favorites.length === 0;
  return (
    <DndContext
      sensors={sensors}
      collisionDetection={underPointerFirst}
      measuring={{ droppable: { strategy: MeasuringStrategy.Always } }}
      onDragStart={drop.onDragStart}
      onDragEnd={drop.onDragEnd}
      onDragCancel={drop.onDragCancel}
      accessibility={{
        announcements,
        screenReaderInstructions: { draggable: t("chat_page.sidebar.drag.instructions") },
      }}
    >
      <nav aria-label={t("chat_text")} className="flex flex-col gap-3" data-testid="chat-sidebar">
        {favoritesZone ? <FavoritesDropZone /> : null}
        {empty ? (
          <p className="px-2 text-sm text-zinc-500 dark:text-zinc-400">{t("chat_page.sidebar.empty")}</p>
        ) : null}
        {SECTION_IDS.map((section) => {
          const items = sections[section];
          if (items.length === 0 && section !== "channel" && section !== "directs") return null;
          const open = !collapsed[section];
          const headingId = `chat-section-${section}`;
          return (
            <div key={section}>
              <h2 id={headingId}>
                <button
                  type="button"
                  aria-expanded={open}
                  onClick={() => setCollapsed((state) => ({ ...state, [section]: open }))}
                  className="flex w-full items-center gap-1 px-1 pb-1 text-xs font-medium tracking-wide text-zinc-500 uppercase hover:text-zinc-800 dark:text-zinc-400 dark:hover:text-zinc-100"
                >
                  {open ? (
                    <ChevronDown size={12} aria-hidden="true" />
                  ) : (
                    <ChevronRight size={12} aria-hidden="true" />
                  )}
                  {t(`chat_page.sidebar.sections.${section}`)}
                </button>
              </h2>
              {open ? (
                <SectionList
                  section={section}
                  ids={items.map((chat) => String(chat.id))}
                  labelledBy={headingId}
                >
                  {items.map((chat) => (
                    <ChatItem
                      key={String(chat.id)}
                      chat={chat}
                      uuid={uuid}
                      active={activeId === String(chat.id)}
                    />
                  ))}
                  {section === "directs" ? (
                    <li>
                      <button
                        type="button"
                        onClick={() => setAdding(true)}
                        className="flex w-full items-center gap-2 rounded-md px-2 py-1 text-sm text-zinc-500 hover:bg-zinc-100 dark:text-zinc-400 dark:hover:bg-zinc-800"
                      >
                        <Plus size={14} aria-hidden="true" />
                        {t("chat_page.sidebar.add.people")}
                      </button>
                    </li>
                  ) : null}
                </SectionList>
              ) : null}
            </div>
          );
        })}
        <Link
          to={`/c/${encodeURIComponent(uuid)}/chat/directories/people`}
          className="flex items-center gap-2 rounded-md px-2 py-1.5 text-sm text-zinc-600 hover:bg-zinc-100 dark:text-zinc-300 dark:hover:bg-zinc-800"
        >
          <BookUser size={14} aria-hidden="true" />
          {t("chat_page.directories.title")}
        </Link>
        <AddPersonDialog open={adding} onOpenChange={setAdding} />
      </nav>
    </DndContext>
  );
}

export { chatKeys };
