/**
 * Recording from the microphone: opens it, records with MediaRecorder (WebM when the browser
 * has it), counts the seconds, samples a level meter, and stops at the length limit. Every
 * way out (stop, discard, a failure, leaving the composer) releases the microphone.
 */
import { useCallback, useEffect, useRef, useState } from "react";
import {
  MAX_RECORDING_SECONDS,
  meterLevel,
  startErrorCode,
  type AudioErrorCode,
  type Recording,
} from "./audio";

export class AudioRecordingError extends Error {
  constructor(readonly code: AudioErrorCode) {
    super(code);
  }
}

interface Session {
  stream: MediaStream;
  recorder: MediaRecorder;
  chunks: Blob[];
  timer: ReturnType<typeof setInterval>;
  meter: { context: AudioContext; frame: number } | null;
  startedAt: number;
}

const HISTORY = 300;

export function useAudioRecorder({ onLimit }: { onLimit: () => void }) {
  const session = useRef<Session | null>(null);
  const [recording, setRecording] = useState(false);
  const [seconds, setSeconds] = useState(0);
  const [levels, setLevels] = useState<number[]>(() => Array<number>(HISTORY).fill(0.15));
  const limit = useRef(onLimit);
  useEffect(() => {
    limit.current = onLimit;
  }, [onLimit]);

  const release = useCallback(() => {
    const s = session.current;
    session.current = null;
    if (!s) return;
    clearInterval(s.timer);
    if (s.meter) {
      cancelAnimationFrame(s.meter.frame);
      void s.meter.context.close().catch(() => undefined);
    }
    for (const track of s.stream.getTracks()) track.stop();
    setRecording(false);
    setSeconds(0);
    setLevels(Array<number>(HISTORY).fill(0.15));
  }, []);

  useEffect(
    () => () => {
      const s = session.current;
      if (s && s.recorder.state !== "inactive") s.recorder.stop();
      release();
    },
    [release],
  );

  const start = useCallback(async () => {
    if (session.current) return;
    // Outside a secure context (http on another host) the browser offers no media devices.
    if (!("mediaDevices" in navigator) || typeof MediaRecorder === "undefined")
      throw new AudioRecordingError("insecure_context");
    let stream: MediaStream;
    try {
      stream = await navigator.mediaDevices.getUserMedia({ audio: true });
    } catch (error) {
      throw new AudioRecordingError(startErrorCode(error));
    }
    let recorder: MediaRecorder;
    try {
      const type = MediaRecorder.isTypeSupported("audio/webm") ? "audio/webm" : undefined;
      recorder = new MediaRecorder(stream, type ? { mimeType: type } : undefined);
    } catch {
      for (const track of stream.getTracks()) track.stop();
      throw new AudioRecordingError("generic");
    }
    const chunks: Blob[] = [];
    recorder.ondataavailable = (event) => {
      if (event.data.size > 0) chunks.push(event.data);
    };
    const startedAt = Date.now();
    const timer = setInterval(() => {
      const elapsed = Math.floor((Date.now() - startedAt) / 1000);
      setSeconds(elapsed);
      if (elapsed >= MAX_RECORDING_SECONDS) limit.current();
    }, 1000);
    let meter: Session["meter"] = null;
    try {
      const context = new AudioContext();
      const analyser = context.createAnalyser();
      analyser.fftSize = 64;
      analyser.smoothingTimeConstant = 0.4;
      context.createMediaStreamSource(stream).connect(analyser);
      const bins = new Uint8Array(analyser.frequencyBinCount);
      let last = 0;
      const sample = (now: number) => {
        if (!session.current?.meter) return;
        if (now - last >= 60) {
          last = now;
          analyser.getByteFrequencyData(bins);
          const level = meterLevel(bins);
          setLevels((history) => [...history.slice(1 - HISTORY), level]);
        }
        session.current.meter.frame = requestAnimationFrame(sample);
      };
      meter = { context, frame: requestAnimationFrame(sample) };
    } catch {
      meter = null; // no meter: the recording goes on without one
    }
    session.current = { stream, recorder, chunks, timer, meter, startedAt };
    recorder.start(250);
    setRecording(true);
  }, []);

  /** Stops and hands back the recording (null when nothing was recorded). */
  const stop = useCallback(
    () =>
      new Promise<Recording>((resolve, reject) => {
        const s = session.current;
        if (!s || s.recorder.state === "inactive") {
          release();
          reject(new AudioRecordingError("no_audio"));
          return;
        }
        const duration = Math.max(1, Math.round((Date.now() - s.startedAt) / 1000));
        s.recorder.onstop = () => {
          const blob = new Blob(s.chunks, { type: s.recorder.mimeType || "audio/webm" });
          release();
          if (blob.size === 0) reject(new AudioRecordingError("no_audio"));
          else resolve({ blob, url: URL.createObjectURL(blob), duration });
        };
        try {
          s.recorder.stop();
        } catch {
          release();
          reject(new AudioRecordingError("stop_failed"));
        }
      }),
    [release],
  );

  const discard = useCallback(() => {
    const s = session.current;
    if (s && s.recorder.state !== "inactive") {
      s.recorder.onstop = null;
      s.recorder.stop();
    }
    release();
  }, [release]);

  return { recording, seconds, levels, start, stop, discard };
}
