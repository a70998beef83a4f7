import { EmojiPicker as Picker, type EmojiData, type Locale, type SkinTone } from "frimousse";
import { useState } from "react";
import { useTranslation } from "react-i18next";
import { LOCAL_KEYS, readJson, readText, writeJson, writeText } from "@/core/shared/storage";
import { cn } from "../cn";
import { inputClass } from "../Field";
import { readRecent, rememberRecent, toEmojiData, type EmojibaseEntry } from "./data";
import { newestDrawnVersion, drawsAsEmoji } from "./support";

const COLUMNS = 8;
const TONES: SkinTone[] = ["none", "light", "medium-light", "medium", "medium-dark", "dark"];

/** Each language's dataset is its own chunk, loaded the first time a picker opens. */
const DATASETS = {
  pt: () =>
    Promise.all([import("emojibase-data/pt/data.json"), import("emojibase-data/pt/messages.json")] as const),
  en: () =>
    Promise.all([import("emojibase-data/en/data.json"), import("emojibase-data/en/messages.json")] as const),
};

const loaded = new Map<string, Promise<EmojiData>>();

/** The picker's data for a locale ("pt" or "en"), built once per page. */
export function loadEmojiData(locale: Locale): Promise<EmojiData> {
  const key = locale === "pt" ? "pt" : "en";
  let data = loaded.get(key);
  if (!data) {
    data = DATASETS[key]().then(([entries, messages]) => {
      const list: EmojibaseEntry[] = entries.default;
      return toEmojiData(key, list, messages.default, {
        maxVersion: newestDrawnVersion(list),
        countryFlags: drawsAsEmoji("🇧🇷"),
      });
    });
    data.catch(() => loaded.delete(key)); // a failed load is tried again on the next opening
    loaded.set(key, data);
  }
  return data;
}

const fromOne = (index: unknown) => (typeof index === "number" ? index + 1 : undefined);

const storedTone = (): SkinTone => {
  const value = readText("local", LOCAL_KEYS.emojiSkinTone);
  return TONES.includes(value as SkinTone) ? (value as SkinTone) : "none";
};

export interface EmojiPickerProps {
  /** Called with the chosen emoji (with the chosen skin tone applied). */
  onPick: (emoji: string) => void;
  /** The emoji shown as chosen in the recent row, if any. */
  selected?: string | null;
  className?: string;
  /** Focus the search field when the picker appears. */
  autoFocus?: boolean;
}

/**
 * The emoji picker: search, the categories of the interface language, skin tones and the
 * emoji picked last. Keyboard: type to search, arrows move through the grid, Enter picks.
 */
export function EmojiPicker({ onPick, selected, className, autoFocus }: EmojiPickerProps) {
  const { t, i18n } = useTranslation();
  const locale: Locale = i18n.language.startsWith("pt") ? "pt" : "en";
  const [recent, setRecent] = useState(() => readRecent(readJson("local", LOCAL_KEYS.recentEmoji)));
  const [tone, setTone] = useState<SkinTone>(storedTone);

  const pick = (emoji: string) => {
    const next = rememberRecent(recent, emoji);
    setRecent(next);
    writeJson("local", LOCAL_KEYS.recentEmoji, next);
    onPick(emoji);
  };
  const chooseTone = (next: SkinTone) => {
    setTone(next);
    writeText("local", LOCAL_KEYS.emojiSkinTone, next);
  };

  return (
    <Picker.Root
      locale={locale}
      columns={COLUMNS}
      skinTone={tone}
      resolveEmojiData={loadEmojiData}
      onEmojiSelect={({ emoji }) => pick(emoji)}
      className={cn("isolate flex h-80 w-full flex-col text-zinc-900 dark:text-zinc-100", className)}
    >
      <div className="mb-2 flex items-center gap-2">
        <Picker.Search
          aria-label={t("search_emoji")}
          placeholder={t("search_emoji")}
          autoFocus={autoFocus}
          className={cn(inputClass, "min-w-0 flex-1 py-1.5 text-sm")}
        />
        <Picker.SkinTone>
          {({ skinToneVariations }) => (
            <select
              aria-label={t("emoji_skin_tone")}
              value={tone}
              onChange={(event) => chooseTone(event.target.value as SkinTone)}
              className="h-9 shrink-0 rounded-md border border-zinc-300 bg-white px-1 text-lg dark:border-zinc-700 dark:bg-zinc-900"
            >
              {skinToneVariations.map((variation) => (
                <option key={variation.skinTone} value={variation.skinTone}>
                  {variation.emoji}
                </option>
              ))}
            </select>
          )}
        </Picker.SkinTone>
      </div>
      {recent.length > 0 ? (
        <div className="mb-1">
          <p className="px-1 pb-1 text-xs font-medium text-zinc-600 dark:text-zinc-300">
            {t("emoji_recent")}
          </p>
          <div
            role="group"
            aria-label={t("emoji_recent")}
            className="grid gap-0.5"
            style={{ gridTemplateColumns: `repeat(${COLUMNS}, minmax(0, 1fr))` }}
          >
            {recent.slice(0, COLUMNS).map((emoji) => (
              <button
                key={emoji}
                type="button"
                aria-label={emoji}
                aria-pressed={selected === emoji}
                onClick={() => pick(emoji)}
                className={cn(
                  "flex h-8 w-8 items-center justify-center rounded text-xl leading-none hover:bg-zinc-100 focus-visible:outline-2 focus-visible:outline-brand-500 dark:hover:bg-zinc-800",
                  selected === emoji && "bg-brand-50 dark:bg-brand-900",
                )}
              >
                {emoji}
              </button>
            ))}
          </div>
        </div>
      ) : null}
      <Picker.Viewport className="relative flex-1 outline-none focus-visible:outline-2 focus-visible:outline-brand-500">
        <Picker.Loading className="absolute inset-0 flex items-center justify-center text-sm text-zinc-600 dark:text-zinc-300">
          {t("loading_text")}
        </Picker.Loading>
        <Picker.Empty className="absolute inset-0 flex items-center justify-center text-sm text-zinc-600 dark:text-zinc-300">
          {t("no_emoji_found")}
        </Picker.Empty>
        <Picker.List
          className="select-none pb-1"
          components={{
            CategoryHeader: ({ category, ...props }) => (
              <div
                className="bg-white px-1 pt-2 pb-1 text-xs font-medium text-zinc-600 dark:bg-zinc-900 dark:text-zinc-300"
                {...props}
              >
                {category.label}
              </div>
            ),
            // ARIA counts rows and columns from 1; the list numbers them from 0
            Row: ({ children, ...props }) => (
              <div className="scroll-my-1 px-0.5" {...props} aria-rowindex={fromOne(props["aria-rowindex"])}>
                {children}
              </div>
            ),
            Emoji: ({ emoji, ...props }) => (
              <button
                {...props}
                aria-colindex={fromOne(props["aria-colindex"])}
                className="flex h-8 w-8 items-center justify-center rounded text-xl leading-none data-[active]:bg-zinc-100 dark:data-[active]:bg-zinc-800"
              >
                {emoji.emoji}
              </button>
            ),
          }}
        />
      </Picker.Viewport>
    </Picker.Root>
  );
}
