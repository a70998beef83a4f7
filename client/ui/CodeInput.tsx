import { useId, useRef, type ChangeEvent } from "react";
import { cn } from "./cn";
import { cleanCode, type CodeMode } from "./code";

export interface CodeInputProps {
  value: string;
  onChange: (value: string) => void;
  /** Called once each time the code reaches its full length. */
  onComplete?: (value: string) => void;
  mode?: CodeMode;
  label: string;
  disabled?: boolean;
  /** Draws the slots as two groups of three. */
  grouped?: boolean;
  length?: number;
}

/**
 * A six-slot code field. One real input (so typing, pasting, autofill and screen readers
 * work as usual) drawn as slots.
 */
export function CodeInput({
  value,
  onChange,
  onComplete,
  mode = "digits",
  label,
  disabled,
  grouped = false,
  length = 6,
}: CodeInputProps) {
  const id = useId();
  const input = useRef<HTMLInputElement>(null);
  const change = (event: ChangeEvent<HTMLInputElement>) => {
    const next = cleanCode(event.target.value, mode, length);
    const wasComplete = value.length === length;
    onChange(next);
    if (next.length === length && !wasComplete) onComplete?.(next);
  };
  const slots = Array.from({ length }, (_, index) => value.charAt(index));
  return (
    <div className="flex flex-col gap-2">
      <label htmlFor={id} className="text-sm font-medium">
        {label}
      </label>
      <div className="group relative inline-flex w-fit" onClick={() => input.current?.focus()}>
        <input
          ref={input}
          id={id}
          value={value}
          onChange={change}
          disabled={disabled}
          inputMode={mode === "digits" ? "numeric" : "text"}
          autoComplete="one-time-code"
          autoCapitalize={mode === "digits" ? "off" : "characters"}
          spellCheck={false}
          maxLength={length * 2}
          className="absolute inset-0 h-full w-full cursor-text opacity-0"
        />
        <div aria-hidden="true" className="flex gap-2">
          {slots.map((char, index) => (
            <span
              key={index}
              className={cn(
                "flex h-12 w-10 items-center justify-center rounded-md border border-zinc-300 bg-white text-xl font-semibold dark:border-zinc-700 dark:bg-zinc-900",
                index === Math.min(value.length, length - 1) &&
                  "group-focus-within:border-brand-500 group-focus-within:ring-2 group-focus-within:ring-brand-500/40",
                grouped && index === length / 2 && "ml-4",
              )}
            >
              {char}
            </span>
          ))}
        </div>
      </div>
    </div>
  );
}
