import { useEffect, useRef, useState } from "react";
import { useTranslation } from "react-i18next";
import { authApi } from "./api";
import { formatCount, tweenDuration, tweenValue } from "./liveCounter";

const POLL_MS = 5000;

function readCount(answer: unknown): number | null {
  if (!answer || typeof answer !== "object") return null;
  const value = (answer as { system_card_count?: unknown }).system_card_count;
  return typeof value === "number" && Number.isFinite(value) && value > 0 ? value : null;
}

/** The system-wide card count, polled every 5 s and animated from its previous value. */
export function LiveCounter() {
  const { t } = useTranslation();
  const [target, setTarget] = useState<number | null>(null);
  const [shown, setShown] = useState(0);
  const shownRef = useRef(0);
  const animatedOnce = useRef(false);

  useEffect(() => {
    let stopped = false;
    const poll = () => {
      authApi.systemCardCount().then(
        (answer) => {
          const count = readCount(answer);
          if (!stopped && count !== null) setTarget(count);
        },
        () => undefined, // the counter is decoration; failures are ignored
      );
    };
    poll();
    const timer = setInterval(poll, POLL_MS);
    return () => {
      stopped = true;
      clearInterval(timer);
    };
  }, []);

  useEffect(() => {
    if (target === null) return;
    const from = shownRef.current;
    const duration = tweenDuration(!animatedOnce.current);
    animatedOnce.current = true;
    const start = performance.now();
    let frame = 0;
    const step = (now: number) => {
      const value = tweenValue(from, target, now - start, duration);
      shownRef.current = value;
      setShown(value);
      if (now - start < duration) frame = requestAnimationFrame(step);
    };
    frame = requestAnimationFrame(step);
    return () => cancelAnimationFrame(frame);
  }, [target]);

  if (target === null) return null;
  return (
    <p className="text-sm text-zinc-600 dark:text-zinc-400" aria-live="polite">
      <span className="font-semibold text-brand-600 tabular-nums dark:text-brand-100">
        {formatCount(shown)}
      </span>{" "}
      {t("live_counter_suffix")}
    </p>
  );
}
