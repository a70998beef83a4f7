import { useTranslation } from "react-i18next";
import { useTheme, type ThemeChoice } from "../core/frame/theme";
import { cn } from "../ui/cn";

const CARDS: { value: ThemeChoice; title: string; text: string }[] = [
  { value: "light", title: "theme_option_light", text: "appearance_light_text" },
  { value: "dark", title: "theme_option_dark", text: "appearance_dark_text" },
  { value: "system", title: "theme_option_system", text: "appearance_system_text" },
];

/** A small window drawn light, dark or half and half. */
function WindowPicture({ kind }: { kind: ThemeChoice }) {
  const light = (
    <div className="flex-1 bg-zinc-100 p-1">
      <div className="h-1.5 w-8 rounded bg-zinc-300" />
    </div>
  );
  const dark = (
    <div className="flex-1 bg-zinc-800 p-1">
      <div className="h-1.5 w-8 rounded bg-zinc-600" />
    </div>
  );
  return (
    <div
      aria-hidden="true"
      className="flex h-16 overflow-hidden rounded-md border border-zinc-300 dark:border-zinc-600"
    >
      {kind === "dark" ? dark : light}
      {kind === "system" ? dark : null}
    </div>
  );
}

/** Light, dark or the system's: applied as the user menu applies it. */
export function AppearanceTab() {
  const { t } = useTranslation();
  const { choice, setChoice } = useTheme();
  return (
    <section aria-labelledby="appearance-title" className="flex flex-col gap-4">
      <div>
        <h3 id="appearance-title" className="font-semibold">
          {t("profile_tab_appearance")}
        </h3>
        <p className="text-sm text-zinc-600 dark:text-zinc-400">{t("appearance_description")}</p>
      </div>
      <div role="radiogroup" aria-labelledby="appearance-title" className="grid gap-3 sm:grid-cols-3">
        {CARDS.map((card) => (
          <button
            key={card.value}
            type="button"
            role="radio"
            aria-checked={choice === card.value}
            onClick={() => setChoice(card.value)}
            className={cn(
              "flex flex-col gap-2 rounded-lg border p-3 text-left focus-visible:outline-2 focus-visible:outline-brand-500",
              choice === card.value
                ? "border-brand-600 ring-2 ring-brand-600/30"
                : "border-zinc-200 hover:border-zinc-400 dark:border-zinc-700",
            )}
          >
            <WindowPicture kind={card.value} />
            <span className="font-medium">{t(card.title)}</span>
            <span className="text-xs text-zinc-600 dark:text-zinc-400">{t(card.text)}</span>
          </button>
        ))}
      </div>
    </section>
  );
}
