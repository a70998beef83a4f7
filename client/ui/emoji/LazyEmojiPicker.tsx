import { lazy, Suspense } from "react";
import { useTranslation } from "react-i18next";
import { loadOrReload } from "@/core/app/lazyScreen";
import { Spinner } from "../Feedback";
import type { EmojiPickerProps } from "./EmojiPicker";

// The picker and its data are loaded the first time one opens, never with the screen.
const Picker = lazy(async () => ({
  default: (await loadOrReload(() => import("./EmojiPicker"))).EmojiPicker,
}));

/** The emoji picker, loaded on first use; a spinner of the same height stands in meanwhile. */
export function LazyEmojiPicker(props: EmojiPickerProps) {
  const { t } = useTranslation();
  return (
    <Suspense fallback={<Spinner label={t("loading_text")} className="h-80" />}>
      <Picker {...props} />
    </Suspense>
  );
}
