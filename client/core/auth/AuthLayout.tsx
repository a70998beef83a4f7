import type { ReactNode } from "react";
import { useTranslation } from "react-i18next";
import { LanguageSwitcher } from "@/ui/LanguageSwitcher";

/** The frame of the signed-out screens: brand panel beside the content. */
export function AuthLayout({ children }: { children: ReactNode }) {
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
        <div className="mx-auto flex w-full max-w-sm flex-1 flex-col justify-center gap-6 py-8">
          {children}
        </div>
      </section>
    </main>
  );
}
