import { useRef, type ReactNode } from "react";

/**
 * A button that opens the system's file picker. The picked files go to `onPick`, and the
 * picker is emptied so that picking the same file again still counts.
 */
export function FilePickButton({
  onPick,
  className,
  children,
  label,
  inputTestId,
}: {
  onPick: (files: File[]) => void;
  className: string;
  children: ReactNode;
  /** The button's accessible name and tooltip, when `children` is only an icon. */
  label?: string;
  inputTestId?: string;
}) {
  const picker = useRef<HTMLInputElement>(null);
  return (
    <>
      <button
        type="button"
        onClick={() => picker.current?.click()}
        aria-label={label}
        title={label}
        className={className}
      >
        {children}
      </button>
      <input
        ref={picker}
        type="file"
        multiple
        hidden
        data-testid={inputTestId}
        onChange={(event) => {
          onPick([...(event.target.files ?? [])]);
          event.target.value = "";
        }}
      />
    </>
  );
}
