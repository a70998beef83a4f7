/**
 * The files picked for a message, each with its size and a button that takes it off the list.
 * Shared by the composer and the forward dialog.
 */
import { X } from "lucide-react";
import { useTranslation } from "react-i18next";
import { cn } from "@/ui/cn";
import { formatSize } from "./attachments";

export function AttachmentList({
  files,
  onRemove,
  className,
}: {
  files: File[];
  onRemove: (index: number) => void;
  className?: string;
}) {
  const { t } = useTranslation();
  if (files.length === 0) return null;
  return (
    <ul className={cn("flex flex-wrap gap-2", className)} aria-label={t("chat_composer.attachments")}>
      {files.map((file, i) => (
        <li
          key={`${file.name}-${i}`}
          className="flex items-center gap-2 rounded-md border border-zinc-200 px-2 py-1 text-xs dark:border-zinc-700"
        >
          <span className="max-w-40 truncate">{file.name}</span>
          <span className="text-zinc-500">{formatSize(file.size)}</span>
          <button
            type="button"
            aria-label={`${t("chat_composer.remove")} ${file.name}`}
            onClick={() => onRemove(i)}
            className="rounded p-0.5 hover:bg-zinc-200 dark:hover:bg-zinc-800"
          >
            <X size={12} aria-hidden="true" />
          </button>
        </li>
      ))}
    </ul>
  );
}
