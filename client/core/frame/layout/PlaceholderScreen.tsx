import { Construction } from "lucide-react";
import { useTranslation } from "react-i18next";

/** A screen that is not built yet: its name and a clear "under construction" notice. */
export function PlaceholderScreen({ screen }: { screen: string }) {
  const { t } = useTranslation();
  const name = t(`screens.${screen}`);
  return (
    <section
      aria-labelledby="placeholder-title"
      data-placeholder-screen={screen}
      className="flex h-full min-h-60 flex-1 flex-col items-center justify-center gap-3 p-8 text-center"
    >
      <Construction aria-hidden="true" size={40} className="text-amber-500" />
      <h1 id="placeholder-title" className="text-xl font-semibold">
        {name}
      </h1>
      <p className="max-w-md text-zinc-600 dark:text-zinc-400">{t("under_construction_text", { name })}</p>
    </section>
  );
}

/** The automation page: its title and "coming soon". */
export function AutomationScreen() {
  const { t } = useTranslation();
  return (
    <section className="flex h-full flex-1 flex-col items-center justify-center gap-2 p-8 text-center">
      <h1 className="text-xl font-semibold">{t("automation_text")}</h1>
      <p className="text-zinc-600 dark:text-zinc-400">{t("coming_soon_text")}</p>
    </section>
  );
}
