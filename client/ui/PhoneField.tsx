import { lazy, Suspense, useId, type ReactNode } from "react";
import { loadOrReload } from "../core/app/lazyScreen";
import { cn } from "./cn";
import { inputClass } from "./Field";
import type { PhoneInputProps } from "./phone/PhoneInput";

// The country list and the numbering plans load with the first phone field, not before.
const Input = lazy(async () => ({
  default: (await loadOrReload(() => import("./phone/PhoneInput"))).PhoneInput,
}));

export interface PhoneFieldProps extends Omit<PhoneInputProps, "id" | "invalid" | "describedBy"> {
  label: ReactNode;
  error?: string | undefined;
  hint?: ReactNode;
}

/** A labelled phone field with a country selector; its error and hint are tied to it for screen readers. */
export function PhoneField({ label, error, hint, ...rest }: PhoneFieldProps) {
  const id = useId();
  const errorId = `${id}-error`;
  const hintId = `${id}-hint`;
  const describedBy = [error ? errorId : null, hint ? hintId : null].filter(Boolean).join(" ") || undefined;
  return (
    <div className="flex flex-col gap-1">
      <label htmlFor={id} className="text-sm font-medium">
        {label}
      </label>
      <Suspense
        fallback={
          <input
            id={id}
            type="tel"
            disabled
            value={rest.value}
            readOnly
            className={cn(inputClass, "h-[42px]")}
          />
        }
      >
        <Input id={id} invalid={Boolean(error)} describedBy={describedBy} {...rest} />
      </Suspense>
      {hint ? (
        <p id={hintId} className="text-xs text-zinc-500 dark:text-zinc-400">
          {hint}
        </p>
      ) : null}
      {error ? (
        <p id={errorId} role="alert" className="text-sm text-red-600 dark:text-red-400">
          {error}
        </p>
      ) : null}
    </div>
  );
}
