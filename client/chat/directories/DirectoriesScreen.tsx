/**
 * The directories page (`chat/directories/{tab}`): every chat of a kind the user may see,
 * hidden ones too, searched by name and loaded page by page. Picking one shows it in the
 * sidebar if it was not there and opens it.
 */
import { useInfiniteQuery } from "@tanstack/react-query";
import { Hash, Search, Star } from "lucide-react";
import { useEffect, useState } from "react";
import { useTranslation } from "react-i18next";
import { NavLink, useNavigate, useParams } from "react-router";
import { useEnterpriseContext } from "@/core/context/enterpriseContext";
import { cn } from "@/ui/cn";
import { Avatar, Skeleton } from "@/ui/Feedback";
import { chatApi } from "../api/chatApi";
import { chatKeys } from "../list/queries";
import { hexColour, type Chat } from "../model/records";
import { chatStore, useChatStore } from "../store/chatStore";
import { DIRECTORY_TABS, showChat, splitPeople, type DirectoryTab } from "./directories";

const TAB_LABELS: Record<DirectoryTab, string> = {
  people: "chat_page.directories.tabs.people",
  environments: "chat_page.directories.tabs.environments",
  channels: "chat_page.directories.tabs.channels",
  connections: "chat_page.directories.tabs.connections",
};

const MAX_SEARCH = 100;

function useDebounced(value: string, delay: number) {
  const [settled, setSettled] = useState(value);
  useEffect(() => {
    const timer = setTimeout(() => setSettled(value), delay);
    return () => clearTimeout(timer);
  }, [value, delay]);
  return settled;
}

export function DirectoriesScreen({ tab }: { tab: DirectoryTab }) {
  const { t } = useTranslation();
  const { enterprise_id: uuid = "" } = useParams();
  const { enterprise } = useEnterpriseContext();
  const navigate = useNavigate();
  const [search, setSearch] = useState("");
  const query = useDebounced(search.trim(), 250);
  const known = useChatStore((state) => state.chats);
  const pages = useInfiniteQuery({
    queryKey: [...chatKeys.directories(enterprise?.id ?? "none"), tab, query],
    queryFn: ({ pageParam }: { pageParam: number }) => chatApi.listDirectory(tab, query, pageParam),
    initialPageParam: 1,
    getNextPageParam: (last) => (last.current_page < last.last_page ? last.current_page + 1 : undefined),
    enabled: Boolean(enterprise),
  });
  const chats = pages.data?.pages.flatMap((page) => page.data) ?? [];

  const open = (chat: Chat) => {
    const go = () =>
      void navigate(`/c/${encodeURIComponent(uuid)}/chat/${encodeURIComponent(String(chat.id))}/messages`);
    if (known[String(chat.id)]) {
      go();
      return;
    }
    // Shown in the sidebar first; a failure still opens the chat.
    showChat(() => chatApi.toggleList(chat.id))
      .then(() => chatStore.insertChat(chat))
      .catch(() => undefined)
      .finally(go);
  };

  const emptyText = t(`chat_page.directories.empty.${tab}`);
  return (
    <section
      className="flex h-full min-h-0 flex-1 flex-col bg-white dark:bg-zinc-950"
      aria-labelledby="directories-title"
    >
      <header className="border-b border-zinc-200 px-6 pt-5 dark:border-zinc-800">
        <h1 id="directories-title" className="text-xl font-semibold text-zinc-900 dark:text-zinc-100">
          {t("chat_page.directories.title")}
        </h1>
        <nav aria-label={t("chat_page.directories.title")} className="mt-3 flex gap-1">
          {DIRECTORY_TABS.map((id) => (
            <NavLink
              key={id}
              to={`/c/${encodeURIComponent(uuid)}/chat/directories/${id}`}
              className={({ isActive }) =>
                cn(
                  "-mb-px border-b-2 px-3 py-2 text-sm font-medium focus-visible:outline-2 focus-visible:outline-brand-500",
                  isActive
                    ? "border-brand-600 text-brand-700 dark:border-brand-100 dark:text-brand-100"
                    : "border-transparent text-zinc-600 hover:text-zinc-900 dark:text-zinc-400 dark:hover:text-zinc-100",
                )
              }
            >
              {t(TAB_LABELS[id])}
            </NavLink>
          ))}
        </nav>
      </header>
      <div className="px-6 py-3">
        <label className="relative block max-w-md">
          <span className="sr-only">{t("chat_page.directories.search")}</span>
          <Search
            size={16}
            aria-hidden="true"
            className="absolute top-1/2 left-2.5 -translate-y-1/2 text-zinc-400"
          />
          <input
            type="search"
            value={search}
            maxLength={MAX_SEARCH}
            onChange={(event) => setSearch(event.target.value)}
            placeholder={t("chat_page.directories.search")}
            className="w-full rounded-md border border-zinc-300 bg-white py-1.5 pr-3 pl-8 text-sm dark:border-zinc-700 dark:bg-zinc-900"
          />
        </label>
      </div>
      <div className="min-h-0 flex-1 overflow-y-auto px-6 pb-6">
        {pages.isPending ? (
          <div className="flex flex-col gap-2" aria-hidden="true">
            {[0, 1, 2, 3, 4].map((i) => (
              <Skeleton key={i} className="h-10 w-full" />
            ))}
          </div>
        ) : pages.isError ? (
          <p role="alert" className="text-sm text-red-700 dark:text-red-400">
            {t("chat_page.directories.error")}
          </p>
        ) : chats.length === 0 ? (
          <div className="flex flex-col items-center gap-1 py-16 text-center">
            <h2 className="text-base font-semibold">{t("chat_page.directories.empty_title")}</h2>
            <p className="text-sm text-zinc-600 dark:text-zinc-400">{emptyText}</p>
          </div>
        ) : (
          <DirectoryBody tab={tab} chats={chats} onOpen={open} />
        )}
        {pages.hasNextPage ? (
          <div className="flex justify-center pt-3">
            <button
              type="button"
              onClick={() => void pages.fetchNextPage()}
              disabled={pages.isFetchingNextPage}
              className="rounded-md px-3 py-1.5 text-sm text-zinc-700 hover:bg-zinc-100 dark:text-zinc-300 dark:hover:bg-zinc-800"
            >
              {pages.isFetchingNextPage ? t("loading_text") : t("chat_page.directories.more")}
            </button>
          </div>
        ) : null}
      </div>
    </section>
  );
}

/** The chats of a tab; on the people tab, partner enterprises' people apart from one's own. */
function DirectoryBody({
  tab,
  chats,
  onOpen,
}: {
  tab: DirectoryTab;
  chats: Chat[];
  onOpen: (chat: Chat) => void;
}) {
  const { t } = useTranslation();
  const split = tab === "people" ? splitPeople(chats) : null;
  if (!split) return <DirectoryList tab={tab} chats={chats} onOpen={onOpen} />;
  const parts = [
    {
      id: "own",
      title: "chat_page.directories.people.own",
      hint: "chat_page.directories.people.own_hint",
      chats: split.own,
    },
    {
      id: "partners",
      title: "chat_page.directories.people.partners",
      hint: "chat_page.directories.people.partners_hint",
      chats: split.partners,
    },
  ];
  return (
    <div className="flex flex-col gap-5">
      {parts.map((part) => (
        <section key={part.id} aria-labelledby={`directory-${part.id}`}>
          <h2 id={`directory-${part.id}`} className="text-sm font-semibold text-zinc-900 dark:text-zinc-100">
            {t(part.title)}
          </h2>
          <p className="mb-1 text-xs text-zinc-600 dark:text-zinc-400">{t(part.hint)}</p>
          {part.chats.length === 0 ? (
            <p className="py-2 text-sm text-zinc-600 dark:text-zinc-400">
              {t("chat_page.directories.people.own_empty")}
            </p>
          ) : (
            <DirectoryList tab={tab} chats={part.chats} onOpen={onOpen} labelledBy={`directory-${part.id}`} />
          )}
        </section>
      ))}
    </div>
  );
}

function DirectoryList({
  tab,
  chats,
  onOpen,
  labelledBy,
}: {
  tab: DirectoryTab;
  chats: Chat[];
  onOpen: (chat: Chat) => void;
  labelledBy?: string;
}) {
  const { t } = useTranslation();
  return (
    <ul
      className="flex flex-col divide-y divide-zinc-100 dark:divide-zinc-800"
      data-testid="directory-list"
      aria-labelledby={labelledBy}
    >
      {chats.map((chat) => (
        <li key={String(chat.id)}>
          <button
            type="button"
            onClick={() => onOpen(chat)}
            className="flex w-full items-center gap-3 rounded-md px-2 py-2 text-left hover:bg-zinc-50 focus-visible:outline-2 focus-visible:outline-brand-500 dark:hover:bg-zinc-900"
          >
            {chat.kind === "direct" ? (
              <Avatar name={chat.name || "?"} color={hexColour(chat.avatar?.color)} size={28} />
            ) : chat.kind === "environment" ? (
              <span
                aria-hidden="true"
                className="ml-2 h-3 w-3 rounded-full"
                style={{ backgroundColor: hexColour(chat.avatar?.color) ?? "#64748b" }}
              />
            ) : (
              <Hash size={18} aria-hidden="true" className="ml-1 text-zinc-500" />
            )}
            <span className="min-w-0 flex-1 truncate text-sm text-zinc-900 dark:text-zinc-100">
              {chat.name}
            </span>
            {chat.is_favorite ? (
              <Star
                size={14}
                className="fill-amber-400 text-amber-500"
                aria-label={t("chat_page.sidebar.sections.favorites")}
              />
            ) : null}
            {tab === "channels" && typeof chat.members_count === "number" ? (
              <span className="text-xs text-zinc-500 dark:text-zinc-400">
                {t("chat_page.directories.members_count", { count: chat.members_count })}
              </span>
            ) : null}
          </button>
        </li>
      ))}
    </ul>
  );
}

/** The route's element: the tab comes from the path. */
export function DirectoriesRoute({ tab }: { tab: DirectoryTab }) {
  return <DirectoriesScreen key={tab} tab={tab} />;
}
