/**
 * The comments tab: the task's comments, oldest first, with older pages on demand, and a
 * composer. The author edits and deletes their own comment; someone with complete access to
 * the board deletes any. Texts show as text, with mentions of known members and safe links.
 */
import { useQueryClient } from "@tanstack/react-query";
import { formatDistanceToNow } from "date-fns";
import { enUS, ptBR } from "date-fns/locale";
import { Paperclip, X } from "lucide-react";
import { useMemo, useState } from "react";
import { useTranslation } from "react-i18next";
import { toast } from "@/ui/toast";
import { errorMessage } from "@/core/api/errors";
import { useAuth } from "@/core/auth/AuthProvider";
import { parseServerDate } from "@/core/shared/dates";
import { AttachmentList } from "@/chat/composer/AttachmentList";
import { FilePickButton } from "@/chat/composer/FilePickButton";
import { ChatMarkup } from "@/chat/markup/ChatMarkup";
import { MediaList } from "@/chat/timeline/MediaList";
import { Button } from "@/ui/Button";
import { Avatar } from "@/ui/Feedback";
import { useEnvironmentMembers } from "./api";
import {
  MAX_COMMENT_LENGTH,
  addCommentFiles,
  commentBody,
  deleteComment,
  editComment,
  fetchComments,
  postComment,
  useCardComments,
  type Comment,
  type CommentFile,
} from "./comments";

interface CommentsProps {
  cardId: number;
  environmentId: number | null;
  seed: unknown[] | null | undefined;
  canComment: boolean;
  canModerate: boolean;
}

/** What the composer hands over: the text, new files and the ids of kept files to take off. */
interface ComposerResult {
  text: string;
  files: File[];
  removeFileIds: number[];
}

function Composer({
  initial = "",
  initialFiles = [],
  label,
  submitLabel,
  onSubmit,
  onCancel,
}: {
  initial?: string;
  /** The files the comment already has (when editing): each may be taken off. */
  initialFiles?: readonly CommentFile[];
  label: string;
  submitLabel: string;
  onSubmit: (result: ComposerResult) => Promise<unknown>;
  onCancel?: () => void;
}) {
  const { t } = useTranslation();
  const [text, setText] = useState(initial);
  const [files, setFiles] = useState<File[]>([]);
  const [removed, setRemoved] = useState<number[]>([]);
  const [busy, setBusy] = useState(false);
  const kept = initialFiles.filter((file) => !removed.includes(file.id));
  const empty = text.trim() === "" && files.length === 0 && kept.length === 0;
  const add = (incoming: File[]) => {
    const result = addCommentFiles(files, incoming, kept.length);
    for (const name of result.tooLarge) toast.error(t("comment_file_too_large", { name }));
    if (result.overLimit) toast.error(t("limit_file_message"));
    setFiles(result.files);
  };
  const submit = async () => {
    if (busy || empty) return;
    setBusy(true);
    try {
      await onSubmit({ text, files, removeFileIds: removed });
      setText("");
      setFiles([]);
      setRemoved([]);
    } catch {
      // the text and files stay for another try; the caller said why
    } finally {
      setBusy(false);
    }
  };
  return (
    <form
      className="flex flex-col gap-2"
      onSubmit={(event) => {
        event.preventDefault();
        void submit();
      }}
      onDragOver={(event) => {
        if (event.dataTransfer.types.includes("Files")) event.preventDefault();
      }}
      onDrop={(event) => {
        if (event.dataTransfer.files.length === 0) return;
        event.preventDefault();
        add([...event.dataTransfer.files]);
      }}
    >
      <textarea
        aria-label={label}
        placeholder={t("write_a_comment")}
        value={text}
        maxLength={MAX_COMMENT_LENGTH}
        rows={3}
        onChange={(event) => setText(event.target.value)}
        onPaste={(event) => {
          if (event.clipboardData.files.length === 0) return;
          event.preventDefault();
          add([...event.clipboardData.files]);
        }}
        onKeyDown={(event) => {
          if (event.key === "Enter" && (event.ctrlKey || event.metaKey)) {
            event.preventDefault();
            void submit();
          }
          if (event.key === "Escape" && onCancel) {
            event.stopPropagation();
            onCancel();
          }
        }}
        className="w-full rounded-md border border-zinc-300 bg-transparent px-3 py-2 text-sm dark:border-zinc-700"
      />
      {kept.length > 0 && (
        <ul className="flex flex-wrap gap-2" aria-label={t("attachments")}>
          {kept.map((file) => {
            const name = file.original_name ?? file.name ?? "";
            return (
              <li
                key={file.id}
                className="flex items-center gap-2 rounded-md border border-zinc-200 px-2 py-1 text-xs dark:border-zinc-700"
              >
                <span className="max-w-40 truncate">{name}</span>
                <button
                  type="button"
                  aria-label={t("remove_file_named", { name })}
                  onClick={() => setRemoved((list) => [...list, file.id])}
                  className="rounded p-0.5 hover:bg-zinc-200 dark:hover:bg-zinc-800"
                >
                  <X size={12} aria-hidden="true" />
                </button>
              </li>
            );
          })}
        </ul>
      )}
      <AttachmentList
        files={files}
        onRemove={(index) => setFiles((list) => list.filter((_, i) => i !== index))}
      />
      <div className="flex items-center justify-end gap-2">
        <FilePickButton
          onPick={add}
          label={t("attach_file")}
          inputTestId="comment-file-input"
          className="mr-auto rounded-md p-1.5 text-zinc-600 hover:bg-zinc-100 focus-visible:outline-2 dark:text-zinc-300 dark:hover:bg-zinc-800"
        >
          <Paperclip size={16} aria-hidden="true" />
        </FilePickButton>
        {onCancel && (
          <Button type="button" variant="ghost" size="sm" onClick={onCancel}>
            {t("cancel_text")}
          </Button>
        )}
        <Button type="submit" size="sm" busy={busy} disabled={empty}>
          {submitLabel}
        </Button>
      </div>
    </form>
  );
}

export function Comments({ cardId, environmentId, seed, canComment, canModerate }: CommentsProps) {
  const { t, i18n } = useTranslation();
  const client = useQueryClient();
  const { user } = useAuth();
  const query = useCardComments(cardId, seed);
  const members = useEnvironmentMembers(environmentId);
  const people = useMemo(() => members.data ?? [], [members.data]);
  const [older, setOlder] = useState<Comment[]>([]);
  const [cursor, setCursor] = useState<string | null | undefined>(undefined);
  const [editing, setEditing] = useState<number | null>(null);
  const locale = i18n.language.startsWith("pt") ? ptBR : enUS;
  const newest = query.data ?? [];
  const shownIds = new Set(newest.map((comment) => comment.id));
  const comments = [...older.filter((comment) => !shownIds.has(comment.id)), ...newest];
  // the first page says whether older comments exist; until then, one may ask
  const oldestId = comments[0]?.id;
  const mayLoadOlder =
    cursor !== null && comments.length >= 1 && (cursor !== undefined || newest.length >= 20);

  const failed = (key: string) => (error: unknown) => {
    toast.error(errorMessage(error, t(key)));
    throw error;
  };

  return (
    <section
      aria-labelledby="task-comments-title"
      className="flex flex-col gap-3"
      data-testid="task-comments"
    >
      <h3 id="task-comments-title" className="sr-only">
        {t("comments_text")}
      </h3>
      {mayLoadOlder && oldestId !== undefined && (
        <Button
          variant="link"
          size="sm"
          className="self-start"
          onClick={() =>
            void fetchComments(cardId, cursor ?? String(oldestId)).then(
              (page) => {
                setOlder((list) => [...page.comments, ...list]);
                setCursor(page.nextCursor);
              },
              (error: unknown) => toast.error(errorMessage(error, t("something_went_wrong"))),
            )
          }
        >
          {t("load_older_comments")}
        </Button>
      )}
      {query.isPending ? null : comments.length === 0 ? (
        <p className="text-sm text-zinc-500">{t("no_comments_received")}</p>
      ) : (
        <ol className="flex flex-col gap-3" aria-live="polite">
          {comments.map((comment) => {
            const name = comment.user?.name ?? "";
            const when = parseServerDate(comment.created_at);
            const mine = user !== null && comment.user_id === user.id;
            return (
              <li key={comment.id} className="flex items-start gap-2 text-sm" data-testid="task-comment">
                <Avatar name={name || "?"} photo={comment.user?.profile_photo_path} size={28} />
                <div className="min-w-0 flex-1">
                  <div className="flex flex-wrap items-baseline gap-x-2">
                    <span className="font-medium">{name}</span>
                    {when && (
                      <time
                        dateTime={when.toISOString()}
                        title={when.toLocaleString(i18n.language)}
                        className="text-xs text-zinc-500"
                      >
                        {formatDistanceToNow(when, { addSuffix: true, locale })}
                      </time>
                    )}
                    {comment.edited && <span className="text-xs text-zinc-500">{t("comment_edited")}</span>}
                  </div>
                  {editing === comment.id ? (
                    <Composer
                      initial={comment.comment ?? ""}
                      initialFiles={comment.attachments ?? []}
                      label={t("edit_comment")}
                      submitLabel={t("save_text")}
                      onCancel={() => setEditing(null)}
                      onSubmit={({ text, files, removeFileIds }) =>
                        editComment(client, cardId, comment.id, {
                          ...commentBody(text, people),
                          files,
                          removeFileIds,
                        }).then(() => {
                          toast.success(t("comment_updated_successfully"));
                          setEditing(null);
                        }, failed("error_updating_comment"))
                      }
                    />
                  ) : (
                    <ChatMarkup
                      text={comment.comment ?? ""}
                      people={people}
                      currentUserId={user?.id ?? null}
                      className="text-zinc-800 dark:text-zinc-200"
                    />
                  )}
                  {editing !== comment.id && comment.attachments && comment.attachments.length > 0 && (
                    <MediaList
                      medias={comment.attachments.map((file) => ({
                        ...file,
                        name: file.original_name ?? file.name,
                        size: file.size_bytes ?? file.size,
                      }))}
                      pending={false}
                    />
                  )}
                  {editing !== comment.id && canComment && (mine || canModerate) && (
                    <div className="mt-1 flex gap-3">
                      {mine && (
                        <Button variant="link" size="sm" onClick={() => setEditing(comment.id)}>
                          {t("edit_text")}
                        </Button>
                      )}
                      <Button
                        variant="link"
                        size="sm"
                        onClick={() => {
                          if (!window.confirm(t("delete_comment_confirm"))) return;
                          void deleteComment(client, cardId, comment.id).then(
                            () => {
                              setOlder((list) => list.filter((entry) => entry.id !== comment.id));
                              toast.success(t("comment_deleted_successfully"));
                            },
                            (error: unknown) => toast.error(errorMessage(error, t("something_went_wrong"))),
                          );
                        }}
                      >
                        {t("delete_text")}
                      </Button>
                    </div>
                  )}
                </div>
              </li>
            );
          })}
        </ol>
      )}
      {canComment && (
        <Composer
          label={t("write_a_comment")}
          submitLabel={t("send_comment")}
          onSubmit={({ text, files }) =>
            postComment(client, cardId, { ...commentBody(text, people), files }).then(
              () => toast.success(t("comment_made_successfully")),
              failed("error_making_comment"),
            )
          }
        />
      )}
    </section>
  );
}
