/**
 * The pure rules of recorded audio: the player's bar heights, its time labels and speeds, and
 * the recorder's errors, level meter, clock, limits and the files a send is made of.
 */

/** A recording is stopped and attached when it reaches this length. */
export const MAX_RECORDING_SECONDS = 10 * 60;

/**
 * Bar heights in percent for a source address, fixed per address (no audio is analysed):
 * seed = the sum of its character codes ("default" when empty); each bar takes the fraction
 * of sin(seed) × 10000 and the seed then grows by 1; the first bar is at most 20 %.
 */
export function audioBars(src: string, count: number): number[] {
  const source = src === "" ? "default" : src;
  let seed = 0;
  for (let i = 0; i < source.length; i++) seed += source.charCodeAt(i);
  const bars: number[] = [];
  for (let i = 0; i < count; i++) {
    const x = Math.sin(seed) * 10000;
    seed += 1;
    const height = 20 + Math.floor((x - Math.floor(x)) * 80);
    bars.push(i === 0 ? Math.min(height, 20) : height);
  }
  return bars;
}

/** "m:ss" for the player; "0:00" when the length is unknown. */
export function playerClock(seconds: number): string {
  if (!Number.isFinite(seconds) || seconds <= 0) return "0:00";
  const whole = Math.floor(seconds);
  return `${Math.floor(whole / 60)}:${String(whole % 60).padStart(2, "0")}`;
}

/** "mm:ss" while recording. */
export function recordingClock(seconds: number): string {
  const whole = Math.max(0, Math.floor(seconds));
  return `${String(Math.floor(whole / 60)).padStart(2, "0")}:${String(whole % 60).padStart(2, "0")}`;
}

const SPEEDS = [1, 1.5, 2] as const;
/** 1x → 1.5x → 2x → 1x. */
export function nextSpeed(speed: number): number {
  const at = SPEEDS.indexOf(speed as (typeof SPEEDS)[number]);
  return SPEEDS[(at + 1) % SPEEDS.length] ?? 1;
}

export type AudioErrorCode =
  | "permission_denied"
  | "no_device"
  | "device_busy"
  | "generic"
  | "insecure_context"
  | "no_audio"
  | "stop_failed";

/** The code of a failure to open the microphone, by the error's name. */
export function startErrorCode(error: unknown): AudioErrorCode {
  const name = error && typeof error === "object" && "name" in error ? String(error.name) : "";
  if (name === "NotAllowedError" || name === "PermissionDeniedError" || name === "SecurityError")
    return "permission_denied";
  if (name === "NotFoundError" || name === "DevicesNotFoundError" || name === "OverconstrainedError")
    return "no_device";
  if (name === "NotReadableError" || name === "TrackStartError" || name === "AbortError")
    return "device_busy";
  return "generic";
}

/** The meter's level from the analyser's bins: 0.1 + mean/255 × 3, kept within 0.1..1. */
export function meterLevel(bins: ArrayLike<number>): number {
  if (bins.length === 0) return 0.1;
  let sum = 0;
  for (let i = 0; i < bins.length; i++) sum += bins[i] ?? 0;
  return Math.min(1, Math.max(0.1, 0.1 + (sum / bins.length / 255) * 3));
}

/** The file extension for a recording's type. */
export function audioExtension(type: string): string {
  const t = type.toLowerCase();
  if (t.includes("mp4") || t.includes("m4a")) return "mp4";
  if (t.includes("ogg")) return "ogg";
  if (t.includes("mpeg") || t.includes("mp3")) return "mp3";
  if (t.includes("wav")) return "wav";
  return "webm";
}

export interface Recording {
  blob: Blob;
  url: string;
  /** whole seconds */
  duration: number;
}

/**
 * What a send carries for its recordings: the first is the message's audio ("audio.<ext>",
 * its length at least 1 s), each further one an attachment "audio-<n>.<ext>" (n = 2, 3, …).
 */
export function audioParts(recordings: readonly Recording[]): {
  audio: File | null;
  duration: number;
  extra: File[];
} {
  const file = (recording: Recording, base: string) => {
    const type = recording.blob.type || "audio/webm";
    return new File([recording.blob], `${base}.${audioExtension(type)}`, { type });
  };
  const [first, ...rest] = recordings;
  return {
    audio: first ? file(first, "audio") : null,
    duration: first ? Math.max(1, Math.round(first.duration)) : 0,
    extra: rest.map((recording, i) => file(recording, `audio-${i + 2}`)),
  };
}
