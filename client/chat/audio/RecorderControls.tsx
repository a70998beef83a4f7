/**
 * The composer's recording controls: the microphone button, the strip shown while recording
 * (discard, a pulsing dot, the time and the level bars, "pause and attach"), and the list of
 * finished recordings waiting to be sent, each playable and removable.
 */
import { Mic, Pause, Trash2 } from "lucide-react";
import { useTranslation } from "react-i18next";
import { AudioPlayer } from "./AudioPlayer";
import { recordingClock, type Recording } from "./audio";

const iconButton =
  "rounded-md p-2 text-zinc-600 hover:bg-zinc-100 focus-visible:outline-2 focus-visible:outline-brand-500 dark:text-zinc-300 dark:hover:bg-zinc-800";

export function RecordButton({ onStart, disabled }: { onStart: () => void; disabled: boolean }) {
  const { t } = useTranslation();
  return (
    <button
      type="button"
      onClick={onStart}
      disabled={disabled}
      aria-label={t("chat_audio.record")}
      title={t("chat_audio.record")}
      className={iconButton}
      data-testid="record-audio"
    >
      <Mic size={18} aria-hidden="true" />
    </button>
  );
}

export function RecordingStrip({
  seconds,
  levels,
  onDiscard,
  onAttach,
}: {
  seconds: number;
  levels: readonly number[];
  onDiscard: () => void;
  onAttach: () => void;
}) {
  const { t } = useTranslation();
  return (
    <div
      className="mb-2 flex items-center gap-2 rounded-md border border-red-200 bg-red-50 px-2 py-1 dark:border-red-900 dark:bg-red-950/40"
      role="group"
      aria-label={t("chat_audio.recording")}
    >
      <button type="button" onClick={onDiscard} aria-label={t("chat_audio.discard")} className={iconButton}>
        <Trash2 size={16} aria-hidden="true" />
      </button>
      <span
        aria-hidden="true"
        className="h-2.5 w-2.5 shrink-0 rounded-full bg-red-600 motion-safe:animate-pulse"
      />
      <span
        role="timer"
        aria-live="off"
        className="w-12 text-sm tabular-nums text-zinc-800 dark:text-zinc-100"
      >
        {recordingClock(seconds)}
      </span>
      <span
        aria-hidden="true"
        className="flex h-6 min-w-0 flex-1 items-center justify-end gap-px overflow-hidden"
      >
        {levels.slice(-48).map((level, i) => (
          <span
            key={i}
            className="w-1 shrink-0 rounded-full bg-red-500 dark:bg-red-400"
            style={{ height: `${Math.max(3, 24 * level)}px` }}
          />
        ))}
      </span>
      <button
        type="button"
        onClick={onAttach}
        aria-label={t("chat_audio.attach")}
        title={t("chat_audio.attach")}
        className={iconButton}
      >
        <Pause size={16} aria-hidden="true" />
      </button>
    </div>
  );
}

export function RecordingList({
  recordings,
  onRemove,
}: {
  recordings: readonly Recording[];
  onRemove: (index: number) => void;
}) {
  const { t } = useTranslation();
  if (recordings.length === 0) return null;
  return (
    <ul className="mb-2 flex flex-col gap-1" aria-label={t("chat_audio.recordings")}>
      {recordings.map((recording, i) => (
        <li key={recording.url} className="flex items-center gap-1">
          <AudioPlayer src={recording.url} bars={56} duration={recording.duration} className="w-80" />
          <button
            type="button"
            onClick={() => onRemove(i)}
            aria-label={t("chat_audio.discard")}
            className={iconButton}
          >
            <Trash2 size={16} aria-hidden="true" />
          </button>
        </li>
      ))}
    </ul>
  );
}
