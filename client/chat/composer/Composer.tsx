/**
 * The message field at the foot of the timeline: a text area whose value is chat markup,
 * attachments (at most 10 files of at most 50 MB), the reply bar, typing signals and a
 * draft kept per chat. Enter sends, Shift+Enter starts a new line (or the next list item),
 * Arrow Up on an empty draft edits the newest own message. The "Aa" button shows the
 * formatting toolbar; Ctrl/Cmd with B, I or U formats the selection; pasted HTML arrives
 * as chat markup.
 */
import { CaseSensitive, Paperclip, SendHorizontal, Smile, X } from "lucide-react";
import {
  forwardRef,
  useCallback,
  useEffect,
  useId,
  useImperativeHandle,
  useMemo,
  useRef,
  useState,
} from "react";
import { useTranslation } from "react-i18next";
import { toast } from "@/ui/toast";
import { cn } from "@/ui/cn";
import { chatApi } from "../api/chatApi";
import { audioParts, type Recording } from "../audio/audio";
import { RecordButton, RecordingList, RecordingStrip } from "../audio/RecorderControls";
import { AudioRecordingError, useAudioRecorder } from "../audio/useAudioRecorder";
import { LinkPreviewCard } from "../markup/LinkPreviewCard";
import { previewUrls } from "../markup/previewUrls";
import type { Person } from "../markup/tokenize";
import type { Message } from "../model/records";
import { registeredEmojiPicker } from "./extensions";
import { AttachmentList } from "./AttachmentList";
import { FilePickButton } from "./FilePickButton";
import { addFiles, composeText } from "./attachments";
import { applyFormat, continueList, formatState, type Edit, type Format } from "./format";
import { FormatToolbar } from "./FormatToolbar";
import { htmlToMarkup, plainToMarkup } from "./paste";
import { applyMention, mentionCandidates, mentionedIds, mentionQueryAt, type MentionQuery } from "./mentions";

export interface ComposerHandle {
  focus: () => void;
  addFiles: (files: File[]) => void;
}

export interface ComposerContent {
  text: string;
  medias: File[];
  mentions: string[];
  /** The first recording, sent as the message's audio. */
  audio?: { file: File; duration: number };
}

export interface ComposerProps {
  chatId: string;
  chatName: string;
  replyTo: Message | null;
  onCancelReply: () => void;
  onSend: (content: ComposerContent) => void;
  onEditLast: () => void;
  /** The chat's people, offered when "@" is typed. */
  people?: readonly Person[];
}

const NO_PEOPLE: readonly Person[] = [];

const draftKey = (chatId: string) => `chat-draft-${chatId}`;
export const MAX_MESSAGE = 20000;
const SHORTCUTS: Record<string, Format> = { b: "bold", i: "italic", u: "underline" };

function readDraft(chatId: string): string {
  try {
    return window.localStorage.getItem(draftKey(chatId)) ?? "";
  } catch {
    return "";
  }
}

export const Composer = forwardRef<ComposerHandle, ComposerProps>(function Composer(
  { chatId, chatName, replyTo, onCancelReply, onSend, onEditLast, people = NO_PEOPLE },
  ref,
) {
  const { t } = useTranslation();
  const [text, setText] = useState(() => readDraft(chatId));
  const [files, setFiles] = useState<File[]>([]);
  const [pickerOpen, setPickerOpen] = useState(false);
  const field = useRef<HTMLTextAreaElement>(null);
  const emojiBox = useRef<HTMLDivElement>(null);
  // The "@…" being typed and the highlighted person; null when the list is closed.
  const [mention, setMention] = useState<MentionQuery | null>(null);
  const [activeMention, setActiveMention] = useState(0);
  const listId = useId();
  const fieldId = useId();
  const toolbarId = useId();
  const [toolbarOpen, setToolbarOpen] = useState(false);
  const [selection, setSelection] = useState({ start: 0, end: 0 });
  const emojiButton = useRef<HTMLButtonElement>(null);
  const typing = useRef<{ sent: boolean; timer?: ReturnType<typeof setTimeout> }>({ sent: false });
  const EmojiPicker = registeredEmojiPicker();
  // Draft link previews: the draft's addresses, read once typing pauses, less those removed.
  const [previewText, setPreviewText] = useState(text);
  const [dismissed, setDismissed] = useState<ReadonlySet<string>>(() => new Set());
  useEffect(() => {
    const timer = setTimeout(() => setPreviewText(text), 600);
    return () => clearTimeout(timer);
  }, [text]);
  const draftPreviews = useMemo(
    () => previewUrls(previewText).filter((url) => !dismissed.has(url)),
    [previewText, dismissed],
  );

  const stopTyping = useCallback(() => {
    clearTimeout(typing.current.timer);
    if (typing.current.sent) {
      typing.current.sent = false;
      void chatApi.sendTyping(chatId, false).catch(() => undefined);
    }
  }, [chatId]);

  useEffect(() => stopTyping, [stopTyping]);

  // The draft is saved 300 ms after the last change (removed when empty).
  useEffect(() => {
    const timer = setTimeout(() => {
      try {
        if (text.trim() === "") window.localStorage.removeItem(draftKey(chatId));
        else window.localStorage.setItem(draftKey(chatId), text);
      } catch {
        // storage refused: the draft is simply not kept
      }
    }, 300);
    return () => clearTimeout(timer);
  }, [text, chatId]);

  const add = useCallback(
    (incoming: File[]) => {
      setFiles((current) => {
        const result = addFiles(current, incoming);
        for (const name of result.tooLarge) toast.error(t("chat_composer.file_too_large", { name }));
        if (result.overLimit) toast.error(t("limit_file_message"));
        return result.files;
      });
    },
    [t],
  );

  useImperativeHandle(ref, () => ({ focus: () => field.current?.focus(), addFiles: add }), [add]);

  useEffect(() => {
    field.current?.focus();
  }, []);

  // ---- recorded audio ----
  const [recordings, setRecordings] = useState<Recording[]>([]);
  const audioError = useCallback(
    (error: unknown) => {
      const code = error instanceof AudioRecordingError ? error.code : "generic";
      toast.error(t(`chat_audio.error_${code}`));
    },
    [t],
  );
  const stopRecording = useRef<(() => Promise<Recording>) | null>(null);
  const attachRecording = useCallback(() => {
    stopRecording
      .current?.()
      .then((take) => setRecordings((list) => [...list, take]))
      .catch(audioError);
  }, [audioError]);
  const recorderState = useAudioRecorder({
    onLimit: () => {
      toast.message(t("chat_audio.limit_reached"));
      attachRecording();
    },
  });
  useEffect(() => {
    stopRecording.current = recorderState.stop;
  }, [recorderState.stop]);
  const removeRecording = (index: number) =>
    setRecordings((list) => {
      const gone = list[index];
      if (gone) URL.revokeObjectURL(gone.url);
      return list.filter((_, k) => k !== index);
    });
  // The object URLs of recordings never sent are released when the composer goes.
  const recordingsRef = useRef(recordings);
  useEffect(() => {
    recordingsRef.current = recordings;
  }, [recordings]);
  useEffect(
    () => () => {
      for (const take of recordingsRef.current) URL.revokeObjectURL(take.url);
    },
    [],
  );

  const send = () => {
    // Sending while recording stops the recording and sends it with the earlier ones.
    if (recorderState.recording) {
      recorderState
        .stop()
        .then((take) => sendWith([...recordings, take]))
        .catch(audioError);
      return;
    }
    sendWith(recordings);
  };

  const sendWith = (takes: readonly Recording[]) => {
    const content = composeText(text);
    if (content === "" && files.length === 0 && takes.length === 0) return;
    stopTyping();
    const parts = audioParts(takes);
    onSend({
      text: content,
      medias: [...files, ...parts.extra],
      mentions: mentionedIds(content, people),
      ...(parts.audio ? { audio: { file: parts.audio, duration: parts.duration } } : {}),
    });
    for (const take of takes) URL.revokeObjectURL(take.url);
    setRecordings([]);
    setMention(null);
    setText("");
    setPreviewText("");
    setDismissed(new Set());
    setFiles([]);
    try {
      window.localStorage.removeItem(draftKey(chatId));
    } catch {
      // nothing to remove
    }
  };

  const onInput = (value: string) => {
    setText(value);
    if (value.trim() === "") {
      stopTyping();
      return;
    }
    if (!typing.current.sent) {
      typing.current.sent = true;
      void chatApi.sendTyping(chatId, true).catch(() => undefined);
    }
    clearTimeout(typing.current.timer);
    typing.current.timer = setTimeout(stopTyping, 2000);
  };

  const canSend =
    composeText(text) !== "" || files.length > 0 || recordings.length > 0 || recorderState.recording;

  const candidates = useMemo(
    () => (mention ? mentionCandidates(people, mention.query) : []),
    [mention, people],
  );
  const listOpen = mention !== null && candidates.length > 0;

  /** Opens, follows or closes the list from the text before the caret. */
  const followMention = (value: string, caret: number) => {
    const next = people.length > 0 ? mentionQueryAt(value, caret) : null;
    setMention((current) =>
      current?.start === next?.start && current?.query === next?.query ? current : next,
    );
    if (next?.query !== mention?.query || next?.start !== mention?.start) setActiveMention(0);
  };

  const chooseMention = (person: Person) => {
    const input = field.current;
    if (!mention || !input) return;
    const caret = input.selectionStart;
    const done = applyMention(text, mention, caret, person);
    onInput(done.text);
    setMention(null);
    requestAnimationFrame(() => {
      input.focus();
      input.setSelectionRange(done.caret, done.caret);
    });
  };

  /**
   * Puts an edit of the markup into the field as typing would (so Ctrl+Z takes it back):
   * only the changed middle is replaced, then the edit's selection is restored.
   */
  const applyEdit = (next: Edit) => {
    const input = field.current;
    if (!input) return;
    const before = input.value;
    let head = 0;
    while (head < before.length && head < next.text.length && before[head] === next.text[head]) head += 1;
    let tail = 0;
    while (
      tail < before.length - head &&
      tail < next.text.length - head &&
      before[before.length - 1 - tail] === next.text[next.text.length - 1 - tail]
    )
      tail += 1;
    input.focus();
    input.setSelectionRange(head, before.length - tail);
    // Only the editing command joins the field's undo history; without it the state is set.
    const typed =
      // eslint-disable-next-line @typescript-eslint/no-deprecated -- the one way to edit a text area undoably
      typeof document.execCommand === "function" &&
      // eslint-disable-next-line @typescript-eslint/no-deprecated -- as above
      document.execCommand("insertText", false, next.text.slice(head, next.text.length - tail));
    if (!typed || input.value !== next.text) onInput(next.text);
    requestAnimationFrame(() => {
      input.setSelectionRange(next.start, next.end);
      setSelection({ start: next.start, end: next.end });
    });
  };

  const current = (): Edit => {
    const input = field.current;
    return { text, start: input?.selectionStart ?? text.length, end: input?.selectionEnd ?? text.length };
  };

  const format = (kind: Format) => {
    const at = current();
    if (formatState(at.text, at.start, at.end).disabled[kind]) return;
    const next = applyFormat(at, kind);
    if (next.text.length <= MAX_MESSAGE) applyEdit(next);
  };

  /** Pasted files become attachments; pasted HTML is read into markup, never inserted as HTML. */
  const paste = (data: DataTransfer): boolean => {
    const pasted = [...data.files];
    if (pasted.length > 0) {
      add(pasted);
      return true;
    }
    const html = data.getData("text/html");
    const plain = data.getData("text/plain");
    let markup: string | null = html ? htmlToMarkup(html) : null;
    if (markup === null || (markup === "" && plain !== "")) {
      // Ordinary text is left to the field unless it has tabs or CR line ends to tidy.
      if (!/[\t\r]/.test(plain)) return false;
      markup = plainToMarkup(plain);
    }
    const at = current();
    const room = MAX_MESSAGE - (at.text.length - (at.end - at.start));
    if (markup.length > room) {
      markup = markup.slice(0, Math.max(0, room));
      toast.error(t("chat_composer.paste_cut"));
    }
    const caret = at.start + markup.length;
    applyEdit({
      text: at.text.slice(0, at.start) + markup + at.text.slice(at.end),
      start: caret,
      end: caret,
    });
    return true;
  };

  // The picker closes on a press outside it or on Escape (which gives the focus back to its button).
  useEffect(() => {
    if (!pickerOpen) return;
    const away = (event: PointerEvent) => {
      if (emojiBox.current && event.target instanceof Node && !emojiBox.current.contains(event.target))
        setPickerOpen(false);
    };
    document.addEventListener("pointerdown", away);
    return () => document.removeEventListener("pointerdown", away);
  }, [pickerOpen]);

  /** Puts the emoji where the caret is (over the selection) and returns the focus to the field. */
  const insertEmoji = (emoji: string) => {
    const input = field.current;
    const start = input?.selectionStart ?? text.length;
    const end = input?.selectionEnd ?? text.length;
    onInput(text.slice(0, start) + emoji + text.slice(end));
    setPickerOpen(false);
    requestAnimationFrame(() => {
      if (!input) return;
      input.focus();
      input.setSelectionRange(start + emoji.length, start + emoji.length);
    });
  };

  return (
    <div className="border-t border-zinc-200 bg-white p-3 dark:border-zinc-800 dark:bg-zinc-950">
      {replyTo ? (
        <div className="mb-2 flex items-start gap-2 rounded-md border-l-4 border-sky-500 bg-zinc-50 px-3 py-2 text-sm dark:bg-zinc-900">
          <div className="min-w-0 flex-1">
            <div className="font-medium">
              {t("chat_composer.replying_to", { name: replyTo.author?.name ?? t("chat_page.user_fallback") })}
            </div>
            <div className="truncate text-zinc-600 dark:text-zinc-400">
              {cut(replyTo.content?.text ?? "", 120)}
            </div>
          </div>
          <button
            type="button"
            onClick={onCancelReply}
            aria-label={t("chat_composer.cancel_reply")}
            className="rounded p-1 hover:bg-zinc-200 dark:hover:bg-zinc-800"
          >
            <X size={16} aria-hidden="true" />
          </button>
        </div>
      ) : null}
      {draftPreviews.length > 0 ? (
        <div className="mb-2 flex flex-col gap-1" aria-label={t("chat_page.preview.draft")} role="group">
          {draftPreviews.map((url) => (
            <LinkPreviewCard
              key={url}
              url={url}
              compact
              onRemove={() => setDismissed((before) => new Set(before).add(url))}
            />
          ))}
        </div>
      ) : null}
      {recorderState.recording ? (
        <RecordingStrip
          seconds={recorderState.seconds}
          levels={recorderState.levels}
          onDiscard={recorderState.discard}
          onAttach={attachRecording}
        />
      ) : null}
      <RecordingList recordings={recordings} onRemove={removeRecording} />
      <AttachmentList
        files={files}
        onRemove={(index) => setFiles((list) => list.filter((_, k) => k !== index))}
        className="mb-2"
      />
      {listOpen ? (
        <ul
          id={listId}
          role="listbox"
          aria-label={t("chat_composer.mention_list")}
          className="mb-2 max-h-60 overflow-y-auto rounded-md border border-zinc-200 bg-white py-1 text-sm shadow-sm dark:border-zinc-700 dark:bg-zinc-900"
        >
          {candidates.map((person, index) => (
            <li
              key={String(person.id)}
              id={`${listId}-${index}`}
              role="option"
              aria-selected={index === activeMention}
              // A press keeps the focus in the field, so the choice lands at its caret.
              onMouseDown={(event) => event.preventDefault()}
              onClick={() => chooseMention(person)}
              onMouseEnter={() => setActiveMention(index)}
              className={cn(
                "cursor-pointer px-3 py-1.5",
                index === activeMention
                  ? "bg-brand-50 text-brand-900 dark:bg-zinc-800 dark:text-white"
                  : "text-zinc-800 dark:text-zinc-200",
              )}
            >
              @{person.name}
            </li>
          ))}
        </ul>
      ) : null}
      {toolbarOpen ? (
        <FormatToolbar
          id={toolbarId}
          field={field}
          value={{ text, start: selection.start, end: selection.end }}
          onFormat={format}
          onApply={applyEdit}
        />
      ) : null}
      <div className="flex items-end gap-2">
        <button
          type="button"
          onClick={() => setToolbarOpen((open) => !open)}
          title={toolbarOpen ? t("chat_composer.format.close") : t("chat_composer.format.open")}
          aria-label={toolbarOpen ? t("chat_composer.format.close") : t("chat_composer.format.open")}
          aria-expanded={toolbarOpen}
          aria-controls={toolbarOpen ? toolbarId : undefined}
          className={cn(
            "rounded-md p-2 hover:bg-zinc-100 focus-visible:outline-2 focus-visible:outline-brand-500 dark:hover:bg-zinc-800",
            toolbarOpen ? "text-brand-700 dark:text-brand-100" : "text-zinc-600 dark:text-zinc-300",
          )}
        >
          <CaseSensitive size={18} aria-hidden="true" />
        </button>
        <FilePickButton
          onPick={add}
          label={t("chat_composer.files")}
          className="rounded-md p-2 text-zinc-600 hover:bg-zinc-100 focus-visible:outline-2 focus-visible:outline-brand-500 dark:text-zinc-300 dark:hover:bg-zinc-800"
        >
          <Paperclip size={18} aria-hidden="true" />
        </FilePickButton>
        {EmojiPicker ? (
          <div
            ref={emojiBox}
            className="relative"
            onKeyDown={(event) => {
              if (event.key === "Escape" && pickerOpen) {
                event.stopPropagation();
                setPickerOpen(false);
                emojiButton.current?.focus();
              }
            }}
          >
            <button
              ref={emojiButton}
              type="button"
              onClick={() => setPickerOpen((open) => !open)}
              aria-label={t("chat_composer.emoji")}
              aria-expanded={pickerOpen}
              aria-haspopup="dialog"
              className="rounded-md p-2 text-zinc-600 hover:bg-zinc-100 focus-visible:outline-2 focus-visible:outline-brand-500 dark:text-zinc-300 dark:hover:bg-zinc-800"
            >
              <Smile size={18} aria-hidden="true" />
            </button>
            {pickerOpen ? (
              <div className="absolute bottom-full left-0 z-20 mb-2">
                <EmojiPicker onPick={insertEmoji} onClose={() => setPickerOpen(false)} />
              </div>
            ) : null}
          </div>
        ) : null}
        <textarea
          ref={field}
          id={fieldId}
          value={text}
          rows={1}
          aria-label={t("chat_composer.placeholder", { name: chatName })}
          placeholder={files.length > 0 ? "" : t("chat_composer.placeholder", { name: chatName })}
          maxLength={MAX_MESSAGE}
          onChange={(event) => {
            onInput(event.target.value);
            followMention(event.target.value, event.target.selectionStart);
            setSelection({ start: event.target.selectionStart, end: event.target.selectionEnd });
          }}
          onSelect={(event) => {
            followMention(event.currentTarget.value, event.currentTarget.selectionStart);
            setSelection({
              start: event.currentTarget.selectionStart,
              end: event.currentTarget.selectionEnd,
            });
          }}
          onBlur={() => setMention(null)}
          aria-autocomplete="list"
          aria-controls={listOpen ? listId : undefined}
          aria-activedescendant={listOpen ? `${listId}-${activeMention}` : undefined}
          onPaste={(event) => {
            if (paste(event.clipboardData)) event.preventDefault();
          }}
          onKeyDown={(event) => {
            if (listOpen && !event.nativeEvent.isComposing) {
              const count = candidates.length;
              if (event.key === "ArrowDown" || event.key === "ArrowUp") {
                event.preventDefault();
                setActiveMention((index) => (index + (event.key === "ArrowDown" ? 1 : count - 1)) % count);
                return;
              }
              if (event.key === "Enter" || event.key === "Tab") {
                event.preventDefault();
                const person = candidates[Math.min(activeMention, count - 1)];
                if (person) chooseMention(person);
                return;
              }
              if (event.key === "Escape") {
                event.preventDefault();
                event.stopPropagation();
                setMention(null);
                return;
              }
            }
            const shortcut = SHORTCUTS[event.key.toLowerCase()];
            if (shortcut && (event.ctrlKey || event.metaKey) && !event.altKey && !event.shiftKey) {
              event.preventDefault();
              format(shortcut);
              return;
            }
            if (event.key === "Enter" && event.shiftKey && !event.nativeEvent.isComposing) {
              const next = continueList(current());
              if (next) {
                event.preventDefault();
                applyEdit(next);
              }
              return;
            }
            if (event.key === "Enter" && !event.shiftKey && !event.nativeEvent.isComposing) {
              event.preventDefault();
              send();
            } else if (event.key === "ArrowUp" && text === "") {
              event.preventDefault();
              onEditLast();
            }
          }}
          className="max-h-[calc(100vh-20rem)] min-h-10 flex-1 resize-none rounded-md border border-zinc-300 bg-white px-3 py-2 text-sm field-sizing-content focus:border-brand-500 focus:outline-none dark:border-zinc-700 dark:bg-zinc-900"
        />
        <RecordButton
          disabled={recorderState.recording}
          onStart={() => void recorderState.start().catch(audioError)}
        />
        <button
          type="button"
          onClick={send}
          disabled={!canSend}
          aria-label={recorderState.recording ? t("chat_audio.send") : t("chat_composer.send")}
          className={cn(
            "rounded-md bg-brand-600 p-2 text-white hover:bg-brand-700 focus-visible:outline-2 focus-visible:outline-brand-500",
            !canSend && "cursor-not-allowed opacity-50",
          )}
        >
          <SendHorizontal size={18} aria-hidden="true" />
        </button>
      </div>
    </div>
  );
});

const cut = (text: string, length: number) => (text.length > length ? `${text.slice(0, length)}…` : text);
