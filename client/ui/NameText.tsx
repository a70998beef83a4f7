import type { ElementType } from "react";
import { cn } from "./cn";

/**
 * A name a person chose, on one line: cut with an ellipsis when it does not fit, the whole
 * of it on hover (title) and for screen readers (the text itself stays whole).
 */
export function NameText({
  name,
  className,
  as: Tag = "span",
  id,
}: {
  name: string;
  className?: string;
  as?: ElementType;
  id?: string;
}) {
  return (
    <Tag id={id} title={name} className={cn("min-w-0 truncate", className)}>
      {name}
    </Tag>
  );
}
