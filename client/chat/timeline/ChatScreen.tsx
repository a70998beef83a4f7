/**
 * The chat route (`chat/:chat_id/messages`): the chat's header, its timeline with reverse
 * paging and scroll anchoring, and the composer. Loaded on first use, in its own chunk.
 */
import { useInfiniteQuery, useQuery, useQueryClient } from "@tanstack/react-query";
import { format, isToday, isYesterday } from "date-fns";
import { enUS, ptBR } from "date-fns/locale";
import { ArrowDown, Hash } from "lucide-react";
import { useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState } from "react";
import { useTranslation } from "react-i18next";
import { useNavigate, useParams, useSearchParams } from "react-router";
import { toast } from "@/ui/toast";
import { useAuth } from "@/core/auth/AuthProvider";
import { useEnterpriseContext } from "@/core/context/enterpriseContext";
import { updatePositionMemory } from "@/core/frame/layout/positionMemory";
import { useUserScopedChannel } from "@/realtime/connection/hooks";
import { Dialog } from "@/ui/Dialog";
import { Avatar, Skeleton } from "@/ui/Feedback";
import { chatApi } from "../api/chatApi";
import { Composer, type ComposerContent, type ComposerHandle } from "../composer/Composer";
import { ComposerEmojiPicker } from "../composer/ComposerEmojiPicker";
import { registerEmojiPicker } from "../composer/extensions";
import type { Person } from "../markup/tokenize";
import { hexColour, sameId, type Message } from "../model/records";
import { chatStore, useChatStore } from "../store/chatStore";
import {
  canChange,
  dividerCount,
  dividerTarget,
  isHiddenScheduled,
  isSystemMessage,
  isWebhookMessage,
  layoutMessages,
  parseTime,
  unreadFrom,
} from "./grouping";
import { ChatForwardDialog } from "../forward/ChatForwardDialog";
import { MediaViewer } from "../media/MediaViewer";
import { startIndex, viewerItems } from "../media/viewer";
import { mediaAddress } from "./MediaList";
import { MessageItem, type MessageActions } from "./MessageItem";
import {
  findMessage,
  flatten,
  holdsNewest,
  insertMessage,
  mediaProgress,
  messagesKey,
  patchMessage,
  removeMessage,
  settleSend,
  toggleReaction,
  windowAt,
  type Pages,
} from "./pages";
import { messagesQuery } from "./queries";
import { chatEventHandlers } from "./realtime";
import { dividerRow, pagingNeed, rowOfMessage, timelineRows, type TimelineRow } from "./rows";
import { VirtualTimeline, type TimelineHandle } from "./VirtualTimeline";

// The chat screens bring the shared emoji picker to the message field (it loads on first use).
registerEmojiPicker(ComposerEmojiPicker);

const NEAR_BOTTOM_PX = 80;

const useMessages = (chatId: string) => useInfiniteQuery(messagesQuery(chatId));

function SystemLine({ message }: { message: Message }) {
  const { t } = useTranslation();
  const actor = message.author?.name || t("chat.system.someone");
  const target = message.system?.target?.name || t("chat.system.someone");
  const value = message.system?.new_value ?? "";
  const kind = message.system?.kind ?? "";
  const texts: Record<string, string> = {
    member_added: t("chat.system.member_added", { actor, target }),
    member_removed: t("chat.system.member_removed", { actor, target }),
    chat_renamed: t("chat.system.chat_renamed", { actor, name: value }),
    chat_description_updated: t("chat.system.chat_description_updated", { actor }),
    chat_visibility_updated: t("chat.system.chat_visibility_updated", {
      actor,
      visibility: value.toLowerCase() === "private" ? t("chat.system.private") : t("chat.system.public"),
    }),
  };
  const text = texts[kind];
  if (!text) return null;
  return <p className="my-2 text-center text-xs text-zinc-500 dark:text-zinc-400">{text}</p>;
}

export function ChatScreen() {
  const { chat_id: chatIdParam } = useParams();
  const chatId = chatIdParam ?? "";
  // A new chat starts a new timeline state.
  return <ChatView key={chatId} chatId={chatId} />;
}

/**
 * One chat's timeline and composer. `compact` is the form shown in a side panel (the
 * environment's chat beside its board): no header of its own, tighter spacing, and it leaves
 * the address, the remembered chat and the current chat of the chat page alone.
 */
export function ChatView({ chatId, compact = false }: { chatId: string; compact?: boolean }) {
  const { t, i18n } = useTranslation();
  const locale = i18n.language.startsWith("en") ? enUS : ptBR;
  const navigate = useNavigate();
  const client = useQueryClient();
  const { user } = useAuth();
  const userId = user ? String(user.id) : null;
  const userName = user?.name ?? "";
  const { enterprise } = useEnterpriseContext();
  const storedChat = useChatStore((state) => state.chats[chatId]);
  const detail = useQuery({
    queryKey: ["chat", chatId],
    queryFn: () => chatApi.getChat(chatId, enterprise?.uuid),
    retry: 1,
  });
  const chat = detail.data ?? null;

  useEffect(() => {
    if (chat && !compact) chatStore.setCurrentChat(chat);
  }, [chat, compact]);
  useEffect(() => {
    if (!detail.isError || compact) return;
    toast.error(t("chat_page.unavailable"), { id: `chat-unavailable-${chatId}` });
    chatStore.setCurrentChat(null);
    if (enterprise?.uuid) void navigate(`/c/${encodeURIComponent(enterprise.uuid)}`, { replace: true });
  }, [detail.isError, chatId, enterprise?.uuid, navigate, t, compact]);
  useEffect(() => {
    if (!enterprise?.uuid || compact) return;
    const uuid = enterprise.uuid;
    updatePositionMemory((memory) => {
      memory.lastChatId[uuid] = chatId;
    });
  }, [chatId, enterprise?.uuid, compact]);

  const messagesState = useMessages(chatId);
  const messages = useMemo(
    () => flatten(messagesState.data).filter((message) => !isHiddenScheduled(message)),
    [messagesState.data],
  );

  // ---- view state ----
  const scroller = useRef<HTMLDivElement>(null);
  const composer = useRef<ComposerHandle>(null);
  const nearBottom = useRef(true);
  const forceBottomUntil = useRef(0);
  /** Until then, a jumped-to message is held in the middle while pages and sizes settle. */
  const holdMessageUntil = useRef(0);
  const positioned = useRef(false);
  const manualUnread = useRef(false);
  const [showJump, setShowJump] = useState(false);
  const [initialUnread] = useState(() => storedChat?.unread_messages ?? 0);
  const [dividerId, setDividerId] = useState<string | null>(null);
  const [dividerBase, setDividerBase] = useState(initialUnread);
  const [replyTo, setReplyTo] = useState<Message | null>(null);
  // Whether the user marked the chat unread in this visit (the ref serves event handlers).
  const [markedUnread, setMarkedUnread] = useState(false);
  const [editingId, setEditingId] = useState<string | null>(null);
  const [deleting, setDeleting] = useState<Message | null>(null);
  const [forwarding, setForwarding] = useState<Message | null>(null);
  const [typing, setTyping] = useState<{ id: string; name: string }[]>([]);
  const typingTimers = useRef(new Map<string, ReturnType<typeof setTimeout>>());

  // ---- the rows and their virtualiser: the DOM holds the rows near the view, wherever it is ----
  const currentUnread = useChatStore((state) => state.chats[chatId]?.unread_messages ?? 0);
  const divider = dividerCount(Math.max(currentUnread, markedUnread ? dividerBase : 0), dividerBase);
  const sections = useMemo(() => layoutMessages(messages, dividerId), [messages, dividerId]);
  const rows = useMemo(
    () => timelineRows(sections, divider > 0 ? dividerId : null),
    [sections, divider, dividerId],
  );
  const rowsRef = useRef(rows);
  useLayoutEffect(() => {
    rowsRef.current = rows;
  });
  const { hasNextPage, hasPreviousPage, isFetchingNextPage, isFetchingPreviousPage } = messagesState;
  const newest = holdsNewest(messagesState.data);
  const timeline = useRef<TimelineHandle>(null);
  const [highlightId, setHighlightId] = useState<string | null>(null);
  const highlightTimer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);
  useEffect(() => () => clearTimeout(highlightTimer.current), []);

  const scrollToBottom = useCallback(() => {
    requestAnimationFrame(() => {
      const element = scroller.current;
      if (!element) return;
      element.scrollTop = element.scrollHeight;
      nearBottom.current = true;
      setShowJump(false);
    });
  }, []);

  // ---- read marking: debounced 700 ms, flushed when the chat closes ----
  const pendingRead = useRef<string | null>(null);
  const readTimer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);
  const flushRead = useCallback(() => {
    clearTimeout(readTimer.current);
    const messageId = pendingRead.current;
    pendingRead.current = null;
    if (!messageId || messageId.startsWith("temp-")) return;
    chatApi
      .markAsRead(chatId, messageId)
      .then((answer) => {
        for (const entry of answer.chats)
          chatStore.updateChat({
            id: entry.id,
            unread_messages: entry.unread_messages ?? 0,
            ...(entry.last_message ? { last_message: entry.last_message } : {}),
          });
      })
      .catch(() => undefined);
  }, [chatId]);
  const markRead = useCallback(
    (messageId: string) => {
      if (manualUnread.current) return;
      pendingRead.current = messageId;
      clearTimeout(readTimer.current);
      readTimer.current = setTimeout(flushRead, 700);
    },
    [flushRead],
  );
  useEffect(() => flushRead, [flushRead]);

  // On opening: the newest message is read at once when the chat had unread messages.
  const openedRead = useRef(false);
  useEffect(() => {
    if (openedRead.current || messages.length === 0) return;
    openedRead.current = true;
    if (initialUnread > 0) {
      pendingRead.current = String(messages[messages.length - 1]?.id ?? "");
      flushRead();
    }
  }, [messages, initialUnread, flushRead]);

  useEffect(() => {
    const onVisible = () => {
      const last = messages[messages.length - 1];
      if (document.visibilityState === "visible" && last) markRead(String(last.id));
    };
    document.addEventListener("visibilitychange", onVisible);
    return () => document.removeEventListener("visibilitychange", onVisible);
  }, [messages, markRead]);

  // ---- push events of this chat ----
  const onIncoming = useCallback(
    (message: Message, own: boolean) => {
      chatStore.updateChat({ id: chatId, last_message: message });
      if (nearBottom.current && holdsNewest(client.getQueryData<Pages>(messagesKey(chatId))))
        scrollToBottom();
      if (!own && document.visibilityState === "visible") markRead(String(message.id));
    },
    [chatId, client, scrollToBottom, markRead],
  );
  const onTyping = useCallback((who: { id: string; name: string }, isTyping: boolean) => {
    const timers = typingTimers.current;
    clearTimeout(timers.get(who.id));
    const remove = () => {
      timers.delete(who.id);
      setTyping((list) => list.filter((entry) => entry.id !== who.id));
    };
    if (!isTyping) {
      timers.set(who.id, setTimeout(remove, 800));
      return;
    }
    setTyping((list) => [...list.filter((entry) => entry.id !== who.id), who]);
    timers.set(who.id, setTimeout(remove, 5000));
  }, []);
  const handlers = useMemo(
    // the handlers run on push events only, never while rendering: the refs they read are theirs
    // eslint-disable-next-line react-hooks/refs
    () => chatEventHandlers({ client, chatId, userId, onIncoming, onTyping }),
    [client, chatId, userId, onIncoming, onTyping],
  );
  useUserScopedChannel(chat?.ws_channel?.name ?? null, handlers);
  useEffect(() => {
    const timers = typingTimers.current;
    return () => {
      for (const timer of timers.values()) clearTimeout(timer);
    };
  }, []);

  // ---- jump to a message (`jumpTo` in the address): load the pages up to it, centre it, highlight it ----
  const [searchParams, setSearchParams] = useSearchParams();
  const jumpTo = compact ? null : searchParams.get("jumpTo");
  const jumpLoading = useRef<string | null>(null);
  const endJump = useCallback(
    () =>
      setSearchParams(
        (params) => {
          const next = new URLSearchParams(params);
          next.delete("jumpTo");
          return next;
        },
        { replace: true },
      ),
    [setSearchParams],
  );
  /** Brings a loaded message to the middle of the view and marks it for 2 s. */
  const showMessage = useCallback((messageId: string, index: number) => {
    nearBottom.current = false;
    forceBottomUntil.current = 0;
    timeline.current?.scrollToIndex(index, "center");
    // Rows measured or pages arriving after the jump may move the view; until the user scrolls,
    // the message is brought back to the middle a few times while they settle.
    holdMessageUntil.current = Date.now() + 2500;
    const hold = () => {
      if (Date.now() > holdMessageUntil.current) return;
      const node = scroller.current?.querySelector(`[data-message-id="${CSS.escape(messageId)}"]`);
      if (node) node.scrollIntoView({ block: "center" });
      else {
        const row = rowOfMessage(rowsRef.current, messageId);
        if (row >= 0) timeline.current?.scrollToIndex(row, "center");
      }
    };
    for (const delay of [0, 100, 300, 700, 1200, 2000]) setTimeout(hold, delay);
    // the view has left the bottom: rows coming in below must not pull it there
    setShowJump(true);
    setHighlightId(messageId);
    clearTimeout(highlightTimer.current);
    highlightTimer.current = setTimeout(() => setHighlightId(null), 2000);
  }, []);
  useEffect(() => {
    if (!jumpTo || !messagesState.isSuccess) return;
    // The jump positions the view: the opening position is not applied, and the bottom lets go.
    positioned.current = true;
    nearBottom.current = false;
    forceBottomUntil.current = 0;
    const index = rowOfMessage(rows, jumpTo);
    if (index >= 0) {
      jumpLoading.current = null;
      // the highlight is the jump's own outcome, set once per jump
      // eslint-disable-next-line react-hooks/set-state-in-effect
      showMessage(jumpTo, index);
      endJump();
      return;
    }
    if (jumpLoading.current === jumpTo || jumpLoading.current === `${jumpTo}:loaded`) {
      // Loaded around the message and still not shown (a hidden or scheduled one): not found.
      if (jumpLoading.current === `${jumpTo}:loaded` && !messagesState.isFetching) {
        jumpLoading.current = null;
        toast.message(t("chat_page.jump_not_found"));
        endJump();
      }
      return;
    }
    jumpLoading.current = jumpTo;
    const target = jumpTo;
    const notFound = () => {
      if (jumpLoading.current !== target) return;
      jumpLoading.current = null;
      toast.message(t("chat_page.jump_not_found"));
      endJump();
    };
    // The server names the page that holds the message: the view opens on that page alone and
    // pages both ways from there.
    void (async () => {
      try {
        const key = messagesKey(chatId);
        if (findMessage(client.getQueryData<Pages>(key), target)) {
          notFound();
          return;
        }
        const holder = await chatApi.listMessagesAround(chatId, target);
        if (jumpLoading.current !== target) return;
        await client.cancelQueries({ queryKey: key, exact: true });
        jumpLoading.current = `${target}:loaded`;
        client.setQueryData<Pages>(key, windowAt(holder));
      } catch {
        notFound();
      }
    })();
  }, [
    jumpTo,
    messagesState.isSuccess,
    messagesState.isFetching,
    rows,
    chatId,
    client,
    showMessage,
    endJump,
    t,
  ]);

  // ---- initial position: the unread divider, else the bottom ----
  useLayoutEffect(() => {
    if (positioned.current || messages.length === 0 || !messagesState.isSuccess) return;
    positioned.current = true;
    // A jump places the view itself: the bottom must not hold it.
    if (jumpTo) {
      nearBottom.current = false;
      return;
    }
    const target = dividerTarget(messages, initialUnread);
    if (target) {
      // placed once, when the first page has arrived: the divider stays for the visit
      // eslint-disable-next-line react-hooks/set-state-in-effect
      setDividerId(target);
      const show = () => {
        const index = dividerRow(rowsRef.current);
        if (index >= 0) timeline.current?.scrollToIndex(index, "center");
      };
      for (const delay of [0, 100, 300]) setTimeout(show, delay);
      nearBottom.current = false;
      return;
    }
    forceBottomUntil.current = Date.now() + 1500;
    scrollToBottom();
    for (const delay of [150, 400, 800, 1500])
      setTimeout(() => {
        if (Date.now() <= forceBottomUntil.current || nearBottom.current) scrollToBottom();
      }, delay);
  }, [messages, messagesState.isSuccess, initialUnread, scrollToBottom, jumpTo]);

  // ---- sticking to the bottom while sizes change ----
  useEffect(() => {
    const element = scroller.current;
    if (!element) return;
    const observer = new ResizeObserver(() => {
      if (nearBottom.current || Date.now() <= forceBottomUntil.current)
        element.scrollTop = element.scrollHeight;
    });
    observer.observe(element);
    for (const child of element.children) observer.observe(child);
    const cancel = () => {
      forceBottomUntil.current = 0;
      holdMessageUntil.current = 0;
    };
    element.addEventListener("wheel", cancel, { passive: true });
    element.addEventListener("touchstart", cancel, { passive: true });
    element.addEventListener("keydown", cancel);
    return () => {
      observer.disconnect();
      element.removeEventListener("wheel", cancel);
      element.removeEventListener("touchstart", cancel);
      element.removeEventListener("keydown", cancel);
    };
  }, [messagesState.isSuccess]);

  // ---- more pages at either end: fetched ahead of the reader; the virtualiser keeps the view ----
  const { fetchNextPage, fetchPreviousPage } = messagesState;
  const pageAhead = useCallback(() => {
    const element = scroller.current;
    if (!element || !positioned.current || jumpLoading.current) return;
    if (isFetchingNextPage || isFetchingPreviousPage) return;
    const need = pagingNeed(element, { older: hasNextPage, newer: hasPreviousPage });
    if (need === "older") void fetchNextPage();
    if (need === "newer") void fetchPreviousPage();
  }, [
    hasNextPage,
    hasPreviousPage,
    isFetchingNextPage,
    isFetchingPreviousPage,
    fetchNextPage,
    fetchPreviousPage,
  ]);
  // After each page, and once the view is placed: still near an end, the next one comes.
  const pageCount = messagesState.data?.pages.length ?? 0;
  useEffect(() => {
    const frame = requestAnimationFrame(pageAhead);
    return () => cancelAnimationFrame(frame);
  }, [pageAhead, pageCount, rows.length]);

  const onScroll = () => {
    const element = scroller.current;
    if (!element) return;
    const near = newest && element.scrollHeight - element.scrollTop - element.clientHeight < NEAR_BOTTOM_PX;
    nearBottom.current = near;
    setShowJump(!near);
    pageAhead();
  };

  /** Back to the newest messages: a view opened on an old page starts again from page 1. */
  const toNewest = useCallback(async () => {
    if (!holdsNewest(client.getQueryData<Pages>(messagesKey(chatId))))
      await client.resetQueries({ queryKey: messagesKey(chatId), exact: true });
    nearBottom.current = true;
    forceBottomUntil.current = Date.now() + 1500;
    scrollToBottom();
  }, [client, chatId, scrollToBottom]);

  // ---- actions ----
  const setPages = useCallback(
    (change: (pages: Pages | undefined) => Pages | undefined) =>
      client.setQueryData<Pages>(messagesKey(chatId), (pages) => change(pages)),
    [client, chatId],
  );

  const send = useCallback(
    ({ text, medias, mentions, audio }: ComposerContent) => {
      if (!user) return;
      const post = () => {
        const tempId = `temp-${Date.now()}-${Math.random().toString(36).slice(2, 10)}`;
        const optimistic: Message = {
          id: tempId,
          chat_id: chatId,
          _pending: true,
          sent_at: new Date().toISOString(),
          author: { id: user.id, name: user.name ?? "" },
          parent: replyTo
            ? {
                id: replyTo.id,
                text: replyTo.content?.text ?? null,
                author: replyTo.author ?? null,
                deleted_at: replyTo.deleted_at ?? null,
              }
            : null,
          content: {
            text,
            medias: medias.map((file) => ({
              type: file.type || "application/octet-stream",
              name: file.name,
              size: file.size,
              url: URL.createObjectURL(file),
              _queued: true,
              _progress: 0,
              _done: false,
            })),
            audio: audio
              ? {
                  id: "temp-audio",
                  url: URL.createObjectURL(audio.file),
                  duration: audio.duration,
                  size: audio.file.size,
                }
              : null,
          },
          reactions: {},
        };
        setPages((pages) => insertMessage(pages, optimistic));
        chatStore.updateChat({
          id: chatId,
          last_message: optimistic,
          unread_messages: 0,
          manually_unread: false,
        });
        manualUnread.current = false;
        setMarkedUnread(false);
        setDividerId(null);
        setDividerBase(0);
        const parentId = replyTo?.id ?? null;
        setReplyTo(null);
        scrollToBottom();
        const sizes = medias.map((file) => file.size);
        chatApi
          .sendMessage(chatId, { text, medias, parent_id: parentId, mentions, audio }, (fraction) => {
            if (sizes.length === 0) return;
            const progress = mediaProgress(sizes, fraction);
            setPages((pages) => {
              const current = flatten(pages).find((message) => String(message.id) === tempId);
              if (!current?.content?.medias) return pages;
              return patchMessage(pages, tempId, {
                content: {
                  ...current.content,
                  medias: current.content.medias.map((media, i) => ({ ...media, ...progress[i] })),
                },
              });
            });
          })
          .then((server) => {
            setPages((pages) => settleSend(pages, tempId, server));
            chatStore.updateChat({ id: chatId, last_message: server });
          })
          .catch(() => {
            setPages((pages) => removeMessage(pages, tempId));
            toast.error(t("error_sending_message"));
          });
      };
      // A view opened on old messages goes back to the newest before the message is added.
      if (holdsNewest(client.getQueryData<Pages>(messagesKey(chatId)))) post();
      else void toNewest().then(post);
    },
    [user, chatId, replyTo, setPages, scrollToBottom, t, client, toNewest],
  );

  const chatPageEnterprise = enterprise?.uuid ?? null;
  const actions: MessageActions = useMemo(
    () => ({
      userId,
      userName,
      canChange: (message) => canChange(message, userId),
      onReact: (message, emoji) => {
        if (!user) return;
        const before = Array.isArray(message.reactions) ? {} : (message.reactions ?? {});
        setPages((pages) =>
          patchMessage(pages, String(message.id), {
            reactions: toggleReaction(before, emoji, { id: user.id, name: user.name ?? "" }),
          }),
        );
        chatApi.toggleReaction(message.id, emoji).catch(() => {
          setPages((pages) => patchMessage(pages, String(message.id), { reactions: before }));
          toast.error(t("chat_page.error_reacting"));
        });
      },
      onReply: (message) => {
        setReplyTo(message);
        composer.current?.focus();
      },
      onEdit: (message) => {
        if (!canChange(message, userId)) {
          toast.error(t("chat_page.edit_expired"));
          return;
        }
        setEditingId(String(message.id));
      },
      onDelete: (message) => setDeleting(message),
      onForward: (message) => setForwarding(message),
      onMarkUnread: (message) => {
        const count = unreadFrom(messages, String(message.id), userId ?? "");
        manualUnread.current = true;
        setMarkedUnread(true);
        pendingRead.current = null;
        clearTimeout(readTimer.current);
        setDividerId(String(message.id));
        setDividerBase(count);
        chatStore.updateChat({ id: chatId, unread_messages: count, manually_unread: true });
        chatApi
          .markAsUnreadFrom(chatId, message.id)
          .then((answer) =>
            chatStore.updateChat({
              id: chatId,
              unread_messages: answer.unread_messages,
              manually_unread: answer.manually_unread ?? true,
            }),
          )
          .catch(() => undefined);
      },
      onJump: (messageId) => {
        const index = rowOfMessage(rowsRef.current, messageId);
        if (index >= 0) {
          showMessage(messageId, index);
          return;
        }
        // Not loaded yet: the view opens on the page that holds it (on the chat page, from a panel).
        if (compact) {
          if (chatPageEnterprise)
            void navigate(
              `/c/${encodeURIComponent(chatPageEnterprise)}/chat/${encodeURIComponent(chatId)}/messages?jumpTo=${encodeURIComponent(messageId)}`,
            );
          return;
        }
        setSearchParams((params) => {
          const next = new URLSearchParams(params);
          next.set("jumpTo", messageId);
          return next;
        });
      },
    }),
    [
      userId,
      userName,
      user,
      setPages,
      t,
      messages,
      chatId,
      showMessage,
      setSearchParams,
      compact,
      chatPageEnterprise,
      navigate,
    ],
  );

  const saveEdit = useCallback(
    (message: Message, text: string) => {
      const before = { content: message.content, edited_at: message.edited_at ?? null };
      setPages((pages) =>
        patchMessage(pages, String(message.id), {
          content: { ...message.content, text },
          edited_at: new Date().toISOString(),
        }),
      );
      setEditingId(null);
      chatApi
        .updateMessage(message.id, text)
        .then(() => composer.current?.focus())
        .catch((error: unknown) => {
          setPages((pages) => patchMessage(pages, String(message.id), before));
          const status = (error as { status?: number } | null)?.status;
          toast.error(status === 403 ? t("chat_page.edit_expired") : t("chat_page.error_editing"));
        });
    },
    [setPages, t],
  );

  const cancelEdit = useCallback(() => setEditingId(null), []);

  const confirmDelete = () => {
    const message = deleting;
    setDeleting(null);
    if (!message) return;
    const before = message.deleted_at ?? null;
    setPages((pages) => patchMessage(pages, String(message.id), { deleted_at: new Date().toISOString() }));
    chatApi.deleteMessage(message.id).catch(() => {
      setPages((pages) => patchMessage(pages, String(message.id), { deleted_at: before }));
      toast.error(t("chat_page.error_deleting"));
    });
  };

  const editLast = () => {
    for (let i = messages.length - 1; i >= 0; i -= 1) {
      const message = messages[i];
      if (!message) continue;
      if (canChange(message, userId) && (message.content?.text ?? "") !== "") {
        setEditingId(String(message.id));
        return;
      }
    }
  };

  // Files dropped on the timeline go to the composer.
  const [dragging, setDragging] = useState(false);

  const people: Person[] = useMemo(
    () =>
      (chat?.participants ?? []).flatMap((participant) =>
        participant.user?.name ? [{ id: participant.user.id, name: participant.user.name }] : [],
      ),
    [chat?.participants],
  );

  const enterpriseUuid = enterprise?.uuid ?? null;
  const openPerson = useCallback(
    (person: { id: string; name: string }) => {
      chatApi
        .createDirect(person.id)
        .then((direct) => {
          if (enterpriseUuid)
            void navigate(
              `/c/${encodeURIComponent(enterpriseUuid)}/chat/${encodeURIComponent(String(direct.id))}/messages`,
            );
        })
        .catch(() => toast.error(t("error_opening_chat")));
    },
    [enterpriseUuid, navigate, t],
  );
  // The media viewer runs over every image and video of the loaded messages.
  const [viewerAt, setViewerAt] = useState<string | null>(null);
  const fileFallback = t("chat_page.file_fallback");
  const viewable = useMemo(
    () => (viewerAt === null ? [] : viewerItems(messages, mediaAddress, fileFallback)),
    [viewerAt, messages, fileFallback],
  );
  const withPerson = useMemo(
    () => ({ ...actions, onOpenPerson: openPerson, onOpenMedia: setViewerAt }),
    [actions, openPerson],
  );

  const dayLabel = (day: Date) =>
    isToday(day)
      ? t("chat_page.today")
      : isYesterday(day)
        ? t("chat_page.yesterday")
        : format(day, i18n.language.startsWith("en") ? "MMMM dd, yyyy" : "dd 'de' MMMM 'de' yyyy", {
            locale,
          });
  const groupTime = (sentAt: string) => {
    const time = new Date(parseTime(sentAt));
    if (Number.isNaN(time.getTime())) return "";
    if (isToday(time)) return format(time, "HH:mm");
    if (isYesterday(time)) return t("chat_page.yesterday_at", { time: format(time, "HH:mm") });
    return format(time, "dd MMM, HH:mm", { locale });
  };

  const renderRow = (row: TimelineRow) => {
    switch (row.kind) {
      case "day":
        return (
          <div role="separator" aria-label={dayLabel(row.day)} className="my-2 flex justify-center">
            <span className="rounded-full border border-zinc-200 bg-white px-3 py-0.5 text-xs font-medium text-zinc-600 dark:border-zinc-700 dark:bg-zinc-900 dark:text-zinc-300">
              {dayLabel(row.day)}
            </span>
          </div>
        );
      case "divider":
        return (
          <div
            id="unread-divider"
            role="separator"
            className="my-2 flex items-center gap-2 text-xs font-medium text-red-600 dark:text-red-400"
          >
            <span className="h-px flex-1 bg-red-300 dark:bg-red-800" />
            {t("chat_page.messages.unread", { count: divider })}
            <span className="h-px flex-1 bg-red-300 dark:bg-red-800" />
          </div>
        );
      case "group": {
        const { group } = row;
        const first = group.messages[0];
        if (!first) return null;
        if (group.system) return <SystemLine message={first} />;
        return (
          <article className="relative pt-2 flex gap-3" aria-label={first.author?.name ?? ""}>
            <div className="absolute -left-10 top-3">
              <Avatar
                name={first.author?.name || "?"}
                color={hexColour(first.author?.color_icon_enterprise?.color)}
                size={32}
              />
            </div>
            <div className="min-w-0 flex-1">
              <div className="flex items-baseline gap-2 px-2">
                <span className="text-sm font-semibold text-zinc-900 dark:text-zinc-100">
                  {first.author?.name ??
                    (isWebhookMessage(first) ? t("chat_webhook.sender") : t("chat_page.user_fallback"))}
                </span>
                <time dateTime={first.sent_at} className="text-xs text-zinc-500 dark:text-zinc-400">
                  {groupTime(first.sent_at)}
                </time>
              </div>
              {group.messages.map((message, index) => (
                <MessageItem
                  key={String(message.id)}
                  message={message}
                  people={people}
                  showTime={index > 0 ? format(new Date(parseTime(message.sent_at)), "HH:mm") : null}
                  editing={editingId === String(message.id)}
                  highlighted={highlightId === String(message.id)}
                  actions={withPerson}
                  onSaveEdit={saveEdit}
                  onCancelEdit={cancelEdit}
                />
              ))}
            </div>
          </article>
        );
      }
    }
  };
  const scrollElement = useCallback(() => scroller.current, []);

  const name = chat?.name ?? storedChat?.name ?? "";
  const canPost =
    chat &&
    !chat.is_blocked &&
    !(
      chat.settings?.only_admins_can_post &&
      !["admin", "owner"].includes(
        chat.participants?.find((participant) => String(participant.user?.id) === userId)?.role ?? "member",
      )
    );

  return (
    <section
      aria-label={name || t("chat_text")}
      className="flex h-full min-h-0 flex-1 flex-col bg-white dark:bg-zinc-950"
      onDragOver={(event) => {
        if (event.dataTransfer.types.includes("Files")) {
          event.preventDefault();
          setDragging(true);
        }
      }}
      onDragLeave={() => setDragging(false)}
      onDrop={(event) => {
        if (event.dataTransfer.files.length === 0) return;
        event.preventDefault();
        setDragging(false);
        composer.current?.addFiles([...event.dataTransfer.files]);
      }}
    >
      {compact ? null : (
        <header className="flex items-center gap-3 border-b border-zinc-200 px-4 py-3 dark:border-zinc-800">
          {chat?.kind === "direct" ? (
            <Avatar name={name || "?"} color={hexColour(chat.avatar?.color)} size={32} />
          ) : (
            <Hash aria-hidden="true" size={20} className="text-zinc-500" />
          )}
          <div className="min-w-0">
            <h1 className="truncate text-base font-semibold text-zinc-900 dark:text-zinc-100">{name}</h1>
            {chat?.description ? (
              <p className="truncate text-xs text-zinc-500 dark:text-zinc-400">{chat.description}</p>
            ) : null}
          </div>
        </header>
      )}
      <div className="relative min-h-0 flex-1">
        <div
          ref={scroller}
          onScroll={onScroll}
          role="log"
          aria-label={t("chat_page.messages_label", { name })}
          tabIndex={0}
          className={`h-full overflow-y-auto py-2 focus-visible:outline-2 focus-visible:outline-brand-500 ${compact ? "px-2 pl-11" : "px-4 pl-14"}`}
          data-testid="chat-timeline"
        >
          {messagesState.isPending ? (
            <div className="flex flex-col gap-4 py-4" aria-hidden="true">
              {[0, 1, 2].map((i) => (
                <div key={i} className="flex gap-3">
                  <Skeleton className="h-10 w-10 rounded-full" />
                  <div className="flex flex-1 flex-col gap-2">
                    <Skeleton className="h-3 w-32" />
                    <Skeleton className="h-3 w-2/3" />
                  </div>
                </div>
              ))}
            </div>
          ) : null}
          {messagesState.isSuccess && messages.length === 0 ? (
            <div className="flex flex-col items-center gap-2 py-16 text-center">
              <span aria-hidden="true" className="text-4xl">
                👋
              </span>
              <h2 className="text-lg font-semibold">{name}</h2>
              <p className="max-w-md text-sm text-zinc-600 dark:text-zinc-400">
                {chat?.kind === "direct"
                  ? t("chat_page.messages.empty.direct", { name })
                  : t("chat_page.messages.empty.channel", { name })}
              </p>
            </div>
          ) : null}
          <VirtualTimeline
            ref={timeline}
            rows={rows}
            scrollElement={scrollElement}
            follow={newest && !showJump}
            endThreshold={NEAR_BOTTOM_PX}
            older={
              hasNextPage ? (
                <button
                  type="button"
                  onClick={() => void fetchNextPage()}
                  disabled={isFetchingNextPage}
                  className="rounded-md px-3 py-1 text-xs text-zinc-600 hover:bg-zinc-100 dark:text-zinc-300 dark:hover:bg-zinc-800"
                >
                  {isFetchingNextPage ? t("loading_text") : t("chat_page.load_previous")}
                </button>
              ) : null
            }
            newer={
              hasPreviousPage ? (
                <button
                  type="button"
                  onClick={() => void fetchPreviousPage()}
                  disabled={isFetchingPreviousPage}
                  className="rounded-md px-3 py-1 text-xs text-zinc-600 hover:bg-zinc-100 dark:text-zinc-300 dark:hover:bg-zinc-800"
                >
                  {isFetchingPreviousPage ? t("loading_text") : t("chat_page.load_newer")}
                </button>
              ) : null
            }
            renderRow={renderRow}
            dayLabel={dayLabel}
          />
        </div>
        {showJump || !newest ? (
          <button
            type="button"
            onClick={() => void toNewest()}
            aria-label={t("chat_page.scroll_to_bottom")}
            className="absolute right-4 bottom-3 rounded-full border border-zinc-200 bg-white p-2 shadow-md hover:bg-zinc-50 dark:border-zinc-700 dark:bg-zinc-900 dark:hover:bg-zinc-800"
          >
            <ArrowDown size={16} aria-hidden="true" />
          </button>
        ) : null}
        {dragging ? (
          <div className="pointer-events-none absolute inset-0 flex items-center justify-center bg-sky-500/10 text-sm font-medium text-sky-800 dark:text-sky-200">
            {t("chat_page.drop_to_attach")}
          </div>
        ) : null}
      </div>
      {chat && !canPost ? (
        <p className="border-t border-zinc-200 p-4 text-center text-sm text-zinc-600 dark:border-zinc-800 dark:text-zinc-400">
          {chat.is_blocked ? t("chat_page.blocked") : t("chat_page.only_admins")}
        </p>
      ) : (
        <Composer
          ref={composer}
          chatId={chatId}
          chatName={name}
          replyTo={replyTo}
          onCancelReply={() => setReplyTo(null)}
          onSend={send}
          onEditLast={editLast}
          people={people}
        />
      )}
      <p aria-live="polite" className="min-h-5 px-4 pb-1 text-xs text-zinc-500 dark:text-zinc-400">
        {typing.length === 1
          ? t("chat_page.typing_one", { a: typing[0]?.name })
          : typing.length === 2
            ? t("chat_page.typing_two", { a: typing[0]?.name, b: typing[1]?.name })
            : typing.length > 2
              ? t("chat_page.typing_many", { count: typing.length })
              : ""}
      </p>
      <MediaViewer
        items={viewable}
        start={viewerAt === null ? null : startIndex(viewable, viewerAt)}
        onClose={() => setViewerAt(null)}
      />
      <ChatForwardDialog
        message={forwarding}
        onClose={() => setForwarding(null)}
        onForwarded={(written, chatIds) => {
          // The echo of one's own send is not pushed back to this window.
          for (const message of written)
            if (sameId(message.chat_id, chatId)) setPages((pages) => insertMessage(pages, message));
          const only = chatIds.length === 1 ? chatIds[0] : undefined;
          if (only !== undefined && !sameId(only, chatId) && enterpriseUuid)
            void navigate(
              `/c/${encodeURIComponent(enterpriseUuid)}/chat/${encodeURIComponent(only)}/messages`,
            );
        }}
      />
      <Dialog
        open={deleting !== null}
        onOpenChange={(open) => !open && setDeleting(null)}
        title={t("chat_page.delete_title")}
        description={t("chat_page.delete_text")}
        closeLabel={t("close_text")}
      >
        <div className="flex justify-end gap-2">
          <button
            type="button"
            onClick={() => setDeleting(null)}
            className="rounded-md px-3 py-1.5 text-sm hover:bg-zinc-100 dark:hover:bg-zinc-800"
          >
            {t("cancel_text")}
          </button>
          <button
            type="button"
            onClick={confirmDelete}
            className="rounded-md bg-red-600 px-3 py-1.5 text-sm text-white hover:bg-red-700"
          >
            {t("chat_page.delete")}
          </button>
        </div>
      </Dialog>
    </section>
  );
}

export { isSystemMessage };
