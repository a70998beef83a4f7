import { useTranslation } from "react-i18next";
import { LanguageSwitcher } from "../../ui/LanguageSwitcher";

/** The sign-in screen's layout: brand panel beside the form. */
export function SignInScreen() {
  const { t } = useTranslation();
  return (
    <main className="grid min-h-full md:grid-cols-2">
      <section
        aria-hidden="true"
        className="hidden flex-col justify-between bg-brand-600 p-10 text-white md:flex"
      >
        <span className="text-2xl font-bold tracking-widest">KVOR</span>
        <p className="max-w-sm text-lg text-brand-100">{t("login_brand_tagline")}</p>
      </section>
      <section className="flex flex-col p-6">
        <div className="flex justify-end">
          <LanguageSwitcher />
        </div>
        <div className="mx-auto flex w-full max-w-sm flex-1 flex-col justify-center gap-6">
          <h1 className="text-2xl font-semibold">{t("login_title")}</h1>
          <form className="flex flex-col gap-4" onSubmit={(event) => event.preventDefault()}>
            <label className="flex flex-col gap-1 text-sm font-medium">
              {t("email_text")}
              <input
                type="email"
                name="email"
                autoComplete="email"
                required
                className="rounded-md border border-zinc-300 bg-transparent px-3 py-2 dark:border-zinc-700"
              />
            </label>
            <label className="flex flex-col gap-1 text-sm font-medium">
              {t("password_text")}
              <input
                type="password"
                name="password"
                autoComplete="current-password"
                required
                className="rounded-md border border-zinc-300 bg-transparent px-3 py-2 dark:border-zinc-700"
              />
            </label>
            <button
              type="submit"
              className="rounded-md bg-brand-600 px-4 py-2 font-medium text-white hover:bg-brand-700 focus-visible:outline-2 focus-visible:outline-offset-2 focus-visible:outline-brand-500"
            >
              {t("login_button")}
            </button>
          </form>
        </div>
      </section>
    </main>
  );
}
