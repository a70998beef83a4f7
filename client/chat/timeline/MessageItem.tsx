/** One message of the timeline: its body, attachments, reactions and actions. */
import { Forward, MoreHorizontal, Reply } from "lucide-react";
import { memo, useState } from "react";
import { useTranslation } from "react-i18next";
import { cn } from "@/ui/cn";
import { Menu, type MenuItem } from "@/ui/Overlays";
import { ChatMarkup } from "../markup/ChatMarkup";
import { AudioPlayer } from "../audio/AudioPlayer";
import { WebhookCard } from "../webhook/WebhookCard";
import { isWebhookMessage } from "./grouping";
import { MediaList, mediaAddress } from "./MediaList";
import { LinkPreviewCard } from "../markup/LinkPreviewCard";
import { previewUrls } from "../markup/previewUrls";
import type { Person } from "../markup/tokenize";
import type { Message } from "../model/records";
import { reactionNames } from "./pages";

export const QUICK_REACTIONS = ["👍", "❤️", "😂"];

export interface MessageActions {
  userId: string | null;
  userName: string;
  canChange: (message: Message) => boolean;
  onReact: (message: Message, emoji: string) => void;
  onReply: (message: Message) => void;
  onForward: (message: Message) => void;
  onEdit: (message: Message) => void;
  onDelete: (message: Message) => void;
  onMarkUnread: (message: Message) => void;
  onJump: (messageId: string) => void;
  /** Opens the media viewer at the image with this address. */
  onOpenMedia?: (address: string) => void;
  onOpenPerson?: (person: { id: string; name: string }) => void;
}

export interface MessageItemProps {
  message: Message;
  people: readonly Person[];
  showTime: string | null;
  editing: boolean;
  /** Marked for a moment after a jump brought it into view. */
  highlighted?: boolean;
  actions: MessageActions;
  onSaveEdit: (message: Message, text: string) => void;
  onCancelEdit: () => void;
}

function EditField({
  initial,
  onSave,
  onCancel,
}: {
  initial: string;
  onSave: (text: string) => void;
  onCancel: () => void;
}) {
  const { t } = useTranslation();
  const [text, setText] = useState(initial);
  return (
    <div className="mt-1">
      <textarea
        autoFocus
        value={text}
        aria-label={t("chat_page.edit")}
        maxLength={20000}
        onChange={(event) => setText(event.target.value)}
        onFocus={(event) => event.currentTarget.setSelectionRange(text.length, text.length)}
        onKeyDown={(event) => {
          if (event.key === "Escape") onCancel();
          if (event.key === "Enter" && !event.shiftKey) {
            event.preventDefault();
            if (text.trim() !== "") onSave(text.trim());
          }
        }}
        className="w-full resize-none rounded-md border border-zinc-300 bg-white px-2 py-1 text-sm field-sizing-content dark:border-zinc-700 dark:bg-zinc-900"
      />
      <div className="mt-1 flex items-center gap-2 text-xs">
        <button
          type="button"
          onClick={onCancel}
          className="rounded px-2 py-1 hover:bg-zinc-100 dark:hover:bg-zinc-800"
        >
          {t("cancel_text")}
        </button>
        <button
          type="button"
          disabled={text.trim() === ""}
          onClick={() => onSave(text.trim())}
          className="rounded bg-brand-600 px-2 py-1 text-white disabled:opacity-50"
        >
          {t("chat_page.save")}
        </button>
        <span className="text-zinc-500">{t("chat_page.edit_hint")}</span>
      </div>
    </div>
  );
}

export const MessageItem = memo(function MessageItem({
  message,
  people,
  showTime,
  editing,
  highlighted = false,
  actions,
  onSaveEdit,
  onCancelEdit,
}: MessageItemProps) {
  const { t } = useTranslation();
  const id = String(message.id);
  const deleted = Boolean(message.deleted_at);
  const own = actions.userId !== null && String(message.author?.id) === actions.userId;
  const reactions = Array.isArray(message.reactions) ? {} : (message.reactions ?? {});
  const text = message.content?.text ?? "";
  const menu: MenuItem[] = [];
  if (!deleted) {
    if (actions.canChange(message))
      menu.push({ label: t("chat_page.edit"), onSelect: () => actions.onEdit(message) });
    if (!own) menu.push({ label: t("chat_page.mark_unread"), onSelect: () => actions.onMarkUnread(message) });
    menu.push({ label: t("chat_page.reply"), onSelect: () => actions.onReply(message) });
    menu.push({ label: t("chat_page.forward"), onSelect: () => actions.onForward(message) });
    if (text.trim() !== "")
      menu.push({
        label: t("chat_page.copy"),
        onSelect: () => void navigator.clipboard.writeText(text.trim()).catch(() => undefined),
      });
    if (actions.canChange(message))
      menu.push({ label: t("chat_page.delete"), danger: true, onSelect: () => actions.onDelete(message) });
  }
  return (
    <div
      id={`message-${id}`}
      data-message-id={id}
      className={cn(
        "group/message relative rounded px-2 py-0.5 hover:bg-zinc-50 focus-within:bg-zinc-50 dark:hover:bg-zinc-900/60 dark:focus-within:bg-zinc-900/60",
        message._pending && "opacity-70",
        highlighted && "ring-2 ring-amber-400",
      )}
    >
      {showTime ? (
        <span className="absolute top-1 -left-12 w-12 text-right text-[10px] text-zinc-400 opacity-0 group-hover/message:opacity-100">
          {showTime}
        </span>
      ) : null}
      {deleted ? (
        <p className="text-sm text-zinc-500 italic">{t("chat_page.deleted")}</p>
      ) : (
        <>
          {message.parent ? (
            <button
              type="button"
              onClick={() => message.parent && actions.onJump(String(message.parent.id))}
              aria-label={t("chat_page.go_to_original")}
              className="mb-1 block max-w-full truncate border-l-2 border-zinc-300 pl-2 text-left text-xs text-zinc-600 hover:bg-zinc-100 dark:border-zinc-600 dark:text-zinc-400 dark:hover:bg-zinc-800"
            >
              <span className="font-medium">
                {message.parent.author?.name ?? t("chat_page.user_fallback")}
              </span>{" "}
              {message.parent.deleted_at
                ? t("chat_page.original_deleted")
                : (message.parent.text ?? "").slice(0, 120) +
                  ((message.parent.text ?? "").length > 120 ? "…" : "")}
            </button>
          ) : null}
          {isWebhookMessage(message) ? (
            <WebhookCard message={message} />
          ) : editing ? (
            <EditField initial={text} onSave={(next) => onSaveEdit(message, next)} onCancel={onCancelEdit} />
          ) : text !== "" ? (
            <div className="text-sm text-zinc-900 dark:text-zinc-100">
              <ChatMarkup
                text={text}
                people={people}
                currentUserId={actions.userId}
                onOpenPerson={actions.onOpenPerson}
              />
              {message.edited_at ? (
                <span className="ml-1 text-xs text-zinc-500">{t("chat_page.edited")}</span>
              ) : null}
              {message._pending
                ? null
                : previewUrls(text).map((url) => <LinkPreviewCard key={url} url={url} />)}
            </div>
          ) : null}
          {message.content?.audio ? (
            <MessageAudio
              url={message.content.audio.url}
              duration={message.content.audio.duration}
              pending={Boolean(message._pending)}
            />
          ) : null}
          {message.content?.medias && message.content.medias.length > 0 ? (
            <MediaList
              medias={message.content.medias}
              pending={Boolean(message._pending)}
              onOpen={actions.onOpenMedia}
            />
          ) : null}
          {message.forwarded_from ? (
            <div
              className="mt-1 border-l-2 border-zinc-300 pl-2 dark:border-zinc-600"
              data-testid="forwarded"
            >
              <div className="flex items-center gap-1 text-xs text-zinc-500 dark:text-zinc-400">
                <Forward size={12} aria-hidden="true" />
                {t("chat_page.forwarded_from", {
                  name:
                    message.forwarded_from.chat?.name ||
                    message.forwarded_from.author?.name ||
                    t("chat_page.user_fallback"),
                })}
              </div>
              <div className="text-xs font-medium text-zinc-700 dark:text-zinc-300">
                {message.forwarded_from.author?.name ?? t("chat_page.user_fallback")}
              </div>
              {message.forwarded_from.text ? (
                <div className="text-sm text-zinc-900 dark:text-zinc-100">
                  <ChatMarkup
                    text={message.forwarded_from.text}
                    people={people}
                    currentUserId={actions.userId}
                    onOpenPerson={actions.onOpenPerson}
                  />
                </div>
              ) : null}
              {message.forwarded_from.medias && message.forwarded_from.medias.length > 0 ? (
                <MediaList
                  medias={message.forwarded_from.medias}
                  pending={false}
                  onOpen={actions.onOpenMedia}
                />
              ) : null}
            </div>
          ) : null}
          {Object.keys(reactions).length > 0 ? (
            <div className="mt-1 flex flex-wrap gap-1">
              {Object.entries(reactions).map(([emoji, users]) => {
                const mine = users.some((user) => String(user.id) === actions.userId);
                const names = users.map((user) =>
                  String(user.id) === actions.userId ? t("chat_page.you") : (user.name ?? ""),
                );
                const label = `${reactionNames(names)} ${t("chat_page.reacted_with")} ${emoji}`;
                return (
                  <button
                    key={emoji}
                    type="button"
                    title={label}
                    aria-label={label}
                    aria-pressed={mine}
                    onClick={() => actions.onReact(message, emoji)}
                    className={cn(
                      "flex items-center gap-1 rounded-full border px-2 py-0.5 text-xs",
                      mine
                        ? "border-sky-400 bg-sky-50 text-sky-800 dark:border-sky-600 dark:bg-sky-950 dark:text-sky-200"
                        : "border-zinc-200 bg-white text-zinc-700 hover:bg-zinc-100 dark:border-zinc-700 dark:bg-zinc-900 dark:text-zinc-200",
                    )}
                  >
                    <span>{emoji}</span>
                    <span>{users.length}</span>
                  </button>
                );
              })}
            </div>
          ) : null}
          {!message._pending ? (
            <div
              role="toolbar"
              aria-label={t("chat_page.message_actions")}
              className="absolute -top-3 right-2 z-10 hidden items-center gap-0.5 rounded-md border border-zinc-200 bg-white p-0.5 shadow-sm group-focus-within/message:flex group-hover/message:flex dark:border-zinc-700 dark:bg-zinc-900"
            >
              {QUICK_REACTIONS.map((emoji) => (
                <button
                  key={emoji}
                  type="button"
                  aria-label={`${t("chat_page.react_with")} ${emoji}`}
                  onClick={() => actions.onReact(message, emoji)}
                  className="rounded px-1 py-0.5 hover:bg-zinc-100 dark:hover:bg-zinc-800"
                >
                  {emoji}
                </button>
              ))}
              <button
                type="button"
                aria-label={t("chat_page.reply")}
                onClick={() => actions.onReply(message)}
                className="rounded p-1 hover:bg-zinc-100 dark:hover:bg-zinc-800"
              >
                <Reply size={14} aria-hidden="true" />
              </button>
              <button
                type="button"
                aria-label={t("chat_page.forward")}
                onClick={() => actions.onForward(message)}
                className="rounded p-1 hover:bg-zinc-100 dark:hover:bg-zinc-800"
              >
                <Forward size={14} aria-hidden="true" />
              </button>
              <Menu
                label={t("chat_page.more_actions")}
                trigger={
                  <button
                    type="button"
                    aria-label={t("chat_page.more_actions")}
                    className="flex rounded p-1 hover:bg-zinc-100 dark:hover:bg-zinc-800"
                  >
                    <MoreHorizontal size={14} aria-hidden="true" />
                  </button>
                }
                items={menu}
              />
            </div>
          ) : null}
        </>
      )}
    </div>
  );
});

/** A message's recorded audio; a spinner beside it while the message is being sent. */
function MessageAudio({
  url,
  duration,
  pending,
}: {
  url: string | null | undefined;
  duration: number | null | undefined;
  pending: boolean;
}) {
  const { t } = useTranslation();
  const address = mediaAddress({ url: url ?? null });
  if (!address) return null;
  return (
    <div className="mt-1 flex items-center gap-2">
      <AudioPlayer src={address} duration={duration} />
      {pending ? (
        <span
          role="status"
          aria-label={t("chat_page.queued")}
          className="h-4 w-4 animate-spin rounded-full border-2 border-zinc-300 border-t-brand-600"
        />
      ) : null}
    </div>
  );
}
