/**
 * The shared emoji picker as the message field's popover: the search field takes the focus
 * when it opens; the picker's own recent row keeps the emoji the user chose last.
 */
import { useTranslation } from "react-i18next";
import { LazyEmojiPicker } from "@/ui/emoji/LazyEmojiPicker";
import type { EmojiPickerProps } from "./extensions";

export function ComposerEmojiPicker({ onPick }: EmojiPickerProps) {
  const { t } = useTranslation();
  return (
    <div
      role="dialog"
      aria-label={t("chat_composer.emoji")}
      className="rounded-lg border border-zinc-200 bg-white shadow-lg dark:border-zinc-700 dark:bg-zinc-900"
    >
      <LazyEmojiPicker onPick={onPick} autoFocus />
    </div>
  );
}
