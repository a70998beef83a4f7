/**
 * The forward dialog: pick one or more of the user's chats (searchable, grouped), add an
 * optional comment and files, and forward. The server checks that the user reads the source
 * and may post in every chosen chat.
 */
import { Paperclip, X } from "lucide-react";
import { useId, useMemo, useState } from "react";
import { useTranslation } from "react-i18next";
import { errorMessage } from "@/core/api/errors";
import { Dialog } from "@/ui/Dialog";
import { toast } from "@/ui/toast";
import { cn } from "@/ui/cn";
import { chatApi } from "../api/chatApi";
import { AttachmentList } from "../composer/AttachmentList";
import { FilePickButton } from "../composer/FilePickButton";
import { addFiles } from "../composer/attachments";
import type { Chat, Message } from "../model/records";
import { useChatStore } from "../store/chatStore";
import { commentRows, forwardTargets } from "./targets";

export interface ChatForwardDialogProps {
  message: Message | null;
  onClose: () => void;
  /** The messages written, and the chats chosen (one chosen chat is then opened). */
  onForwarded: (messages: Message[], chatIds: string[]) => void;
}

export function ChatForwardDialog({ message, onClose, onForwarded }: ChatForwardDialogProps) {
  const { t } = useTranslation();
  return (
    <Dialog
      open={message !== null}
      onOpenChange={(open) => !open && onClose()}
      title={t("chat_forward.title")}
      description={t("chat_forward.description")}
      closeLabel={t("close_text")}
    >
      {message ? <ForwardForm message={message} onDone={onClose} onForwarded={onForwarded} /> : null}
    </Dialog>
  );
}

function ForwardForm({
  message,
  onDone,
  onForwarded,
}: {
  message: Message;
  onDone: () => void;
  onForwarded: (messages: Message[], chatIds: string[]) => void;
}) {
  const { t } = useTranslation();
  const chatsById = useChatStore((state) => state.chats);
  const [search, setSearch] = useState("");
  const [chosen, setChosen] = useState<string[]>([]);
  const [comment, setComment] = useState("");
  const [files, setFiles] = useState<File[]>([]);
  const [dropping, setDropping] = useState(false);
  const [sending, setSending] = useState(false);
  const searchId = useId();
  const groups = useMemo(() => forwardTargets(Object.values(chatsById), search), [chatsById, search]);

  const toggle = (chat: Chat) => {
    const key = String(chat.id);
    setChosen((before) => (before.includes(key) ? before.filter((id) => id !== key) : [...before, key]));
  };
  const attach = (incoming: File[]) => {
    const result = addFiles(files, incoming);
    for (const name of result.tooLarge) toast.error(t("chat_forward.file_too_large", { name }));
    if (result.overLimit) toast.error(t("limit_file_message"));
    setFiles(result.files);
  };

  const submit = async () => {
    if (chosen.length === 0 || sending) return;
    setSending(true);
    try {
      const written = await chatApi.forwardMessage(message.id, chosen, {
        text: comment.trim(),
        medias: files,
      });
      toast.success(
        chosen.length === 1
          ? t("chat_forward.done_one")
          : t("chat_forward.done_many", { count: chosen.length }),
      );
      onDone();
      onForwarded(written, chosen);
    } catch (error) {
      toast.error(errorMessage(error, t("chat_forward.failed")));
      setSending(false);
    }
  };

  return (
    <div
      className={cn("flex flex-col gap-3", dropping && "rounded-md outline-2 outline-dashed outline-sky-500")}
      onDragOver={(event) => {
        if (!event.dataTransfer.types.includes("Files")) return;
        event.preventDefault();
        setDropping(true);
      }}
      onDragLeave={() => setDropping(false)}
      onDrop={(event) => {
        event.preventDefault();
        setDropping(false);
        attach(Array.from(event.dataTransfer.files));
      }}
    >
      <label htmlFor={searchId} className="sr-only">
        {t("chat_forward.search")}
      </label>
      <input
        id={searchId}
        type="search"
        value={search}
        maxLength={200}
        placeholder={t("chat_forward.search")}
        onChange={(event) => setSearch(event.target.value)}
        className="w-full rounded-md border border-zinc-300 bg-white px-3 py-1.5 text-sm dark:border-zinc-700 dark:bg-zinc-950"
      />
      {chosen.length > 0 ? (
        <ul className="flex flex-wrap gap-1" aria-label={t("chat_forward.chosen")}>
          {chosen.map((key) => {
            const name = chatsById[key]?.name || t("chat_forward.chat_fallback");
            return (
              <li
                key={key}
                className="flex items-center gap-1 rounded-full bg-sky-100 py-0.5 pr-1 pl-2 text-xs text-sky-900 dark:bg-sky-900 dark:text-sky-100"
              >
                {name}
                <button
                  type="button"
                  aria-label={t("chat_forward.remove_chat", { name })}
                  onClick={() => setChosen((before) => before.filter((id) => id !== key))}
                  className="rounded-full p-0.5 hover:bg-sky-200 dark:hover:bg-sky-800"
                >
                  <X size={12} aria-hidden="true" />
                </button>
              </li>
            );
          })}
        </ul>
      ) : null}
      <div className="max-h-64 overflow-y-auto rounded-md border border-zinc-200 dark:border-zinc-700">
        {groups.length === 0 ? (
          <p className="p-3 text-sm text-zinc-500">{t("chat_forward.none")}</p>
        ) : (
          groups.map(({ group, chats }) => (
            <fieldset key={group} className="border-b border-zinc-100 last:border-b-0 dark:border-zinc-800">
              <legend className="px-3 pt-2 text-xs font-semibold text-zinc-500 uppercase">
                {t(`chat_forward.group.${group}`)}
              </legend>
              {chats.map((chat) => (
                <label
                  key={String(chat.id)}
                  className="flex cursor-pointer items-center gap-2 px-3 py-1.5 text-sm hover:bg-zinc-50 dark:hover:bg-zinc-800"
                >
                  <input
                    type="checkbox"
                    checked={chosen.includes(String(chat.id))}
                    onChange={() => toggle(chat)}
                    className="accent-sky-600"
                  />
                  <span className="truncate">{chat.name || t("chat_forward.chat_fallback")}</span>
                </label>
              ))}
            </fieldset>
          ))
        )}
      </div>
      <textarea
        value={comment}
        rows={commentRows(comment)}
        maxLength={20000}
        aria-label={t("chat_forward.comment")}
        placeholder={t("chat_forward.comment")}
        onChange={(event) => setComment(event.target.value)}
        className="w-full resize-none rounded-md border border-zinc-300 bg-white px-3 py-1.5 text-sm dark:border-zinc-700 dark:bg-zinc-950"
      />
      <AttachmentList
        files={files}
        onRemove={(index) => setFiles((list) => list.filter((_, k) => k !== index))}
      />
      {dropping ? (
        <p className="text-center text-xs text-sky-700 dark:text-sky-300">{t("chat_forward.drop")}</p>
      ) : null}
      <div className="flex items-center justify-between gap-2">
        <FilePickButton
          onPick={attach}
          className="flex items-center gap-1 rounded-md px-2 py-1 text-sm hover:bg-zinc-100 dark:hover:bg-zinc-800"
        >
          <Paperclip size={14} aria-hidden="true" />
          {t("chat_forward.attach")}
        </FilePickButton>
        <button
          type="button"
          disabled={chosen.length === 0 || sending}
          onClick={() => void submit()}
          className="rounded-md bg-brand-600 px-3 py-1.5 text-sm font-medium text-white disabled:opacity-50"
        >
          {sending ? t("chat_forward.sending") : t("chat_forward.submit", { count: chosen.length })}
        </button>
      </div>
    </div>
  );
}
