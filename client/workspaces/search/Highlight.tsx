import { highlightParts } from "../model/search";

/** A title with the typed words marked; built from text pieces, never from markup. */
export function Highlight({ text, term }: { text: string; term: string }) {
  return (
    <>
      {highlightParts(text, term).map((part, index) =>
        part.match ? (
          <mark
            key={index}
            className="rounded-sm bg-amber-200 px-0 text-inherit dark:bg-amber-500/40 dark:text-amber-50"
          >
            {part.text}
          </mark>
        ) : (
          <span key={index}>{part.text}</span>
        ),
      )}
    </>
  );
}
