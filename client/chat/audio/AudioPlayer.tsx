/**
 * The audio player of messages and of the composer's recordings: play/pause, a bar graph with
 * a seek slider over it (arrow keys step 5 s), the time, and the speed while playing. Starting
 * one audio pauses every other on the page.
 */
import { Pause, Play } from "lucide-react";
import { useEffect, useMemo, useRef, useState } from "react";
import { useTranslation } from "react-i18next";
import { cn } from "@/ui/cn";
import { audioBars, nextSpeed, playerClock } from "./audio";

export function AudioPlayer({
  src,
  bars = 36,
  duration: statedDuration,
  className,
}: {
  src: string;
  bars?: number;
  /** The length the sender stated, shown until the file tells its own. */
  duration?: number | null | undefined;
  className?: string;
}) {
  const { t } = useTranslation();
  const audio = useRef<HTMLAudioElement>(null);
  const [playing, setPlaying] = useState(false);
  const [current, setCurrent] = useState(0);
  const [duration, setDuration] = useState(0);
  const [speed, setSpeed] = useState(1);
  const heights = useMemo(() => audioBars(src, bars), [src, bars]);
  const known = duration > 0 ? duration : (statedDuration ?? 0);
  const played = known > 0 ? current / known : 0;

  useEffect(() => {
    const element = audio.current;
    if (element) element.playbackRate = speed;
  }, [speed]);

  const toggle = () => {
    const element = audio.current;
    if (!element) return;
    if (element.paused) {
      for (const other of document.querySelectorAll("audio")) if (other !== element) other.pause();
      void element.play().catch(() => setPlaying(false));
    } else {
      element.pause();
    }
  };

  const seek = (seconds: number) => {
    const element = audio.current;
    if (!element || !(known > 0)) return;
    element.currentTime = Math.min(Math.max(0, seconds), known);
    setCurrent(element.currentTime);
  };

  const label = playing || current > 0 ? playerClock(current) : playerClock(known);

  return (
    <div
      className={cn(
        "flex w-64 max-w-full items-center gap-2 rounded-full border border-zinc-200 bg-zinc-50 px-2 py-1 dark:border-zinc-700 dark:bg-zinc-900",
        className,
      )}
      data-testid="audio-player"
    >
      <audio
        ref={audio}
        src={src}
        preload="metadata"
        onPlay={() => setPlaying(true)}
        onPause={() => setPlaying(false)}
        onTimeUpdate={(event) => setCurrent(event.currentTarget.currentTime)}
        onLoadedMetadata={(event) => {
          const element = event.currentTarget;
          if (Number.isFinite(element.duration)) {
            setDuration(element.duration);
            return;
          }
          // Recordings often carry no length: seeking far past the end makes it known.
          const found = () => {
            element.removeEventListener("durationchange", found);
            if (Number.isFinite(element.duration)) setDuration(element.duration);
            element.currentTime = 0;
          };
          element.addEventListener("durationchange", found);
          element.currentTime = 1e9;
        }}
        onEnded={(event) => {
          event.currentTarget.currentTime = 0;
          setCurrent(0);
          setPlaying(false);
        }}
      />
      <button
        type="button"
        onClick={toggle}
        aria-label={playing ? t("chat_audio.pause") : t("chat_audio.play")}
        className="flex h-8 w-8 shrink-0 items-center justify-center rounded-full bg-brand-600 text-white hover:bg-brand-700 focus-visible:outline-2 focus-visible:outline-offset-2 focus-visible:outline-brand-500"
      >
        {playing ? <Pause size={14} aria-hidden="true" /> : <Play size={14} aria-hidden="true" />}
      </button>
      <div className="relative flex h-7 min-w-0 flex-1 items-center gap-px rounded has-[input:focus-visible]:outline-2 has-[input:focus-visible]:outline-brand-500">
        {heights.map((height, i) => (
          <span
            key={i}
            aria-hidden="true"
            className={cn(
              "flex-1 rounded-full",
              (i + 0.5) / heights.length <= played
                ? "bg-brand-600 dark:bg-brand-100"
                : "bg-zinc-300 dark:bg-zinc-600",
            )}
            style={{ height: `${height}%` }}
          />
        ))}
        <input
          type="range"
          min={0}
          max={known > 0 ? known : 0}
          step={0.1}
          value={Math.min(current, known > 0 ? known : 0)}
          disabled={!(known > 0)}
          onChange={(event) => seek(Number(event.target.value))}
          onKeyDown={(event) => {
            if (event.key === "ArrowRight" || event.key === "ArrowLeft") {
              event.preventDefault();
              seek(current + (event.key === "ArrowRight" ? 5 : -5));
            } else if (event.key === " " || event.key === "k") {
              event.preventDefault();
              toggle();
            }
          }}
          aria-label={t("chat_audio.seek")}
          aria-valuetext={`${playerClock(current)} / ${playerClock(known)}`}
          className="absolute inset-0 h-full w-full cursor-pointer opacity-0 disabled:cursor-default"
        />
      </div>
      {playing ? (
        <button
          type="button"
          onClick={() => setSpeed(nextSpeed)}
          aria-label={t("chat_audio.speed", { speed })}
          className="shrink-0 rounded px-1 text-xs font-semibold text-zinc-700 hover:bg-zinc-200 dark:text-zinc-200 dark:hover:bg-zinc-800"
        >
          {speed}×
        </button>
      ) : null}
      <span className="w-10 shrink-0 text-right text-xs tabular-nums text-zinc-600 dark:text-zinc-400">
        {label}
      </span>
    </div>
  );
}
