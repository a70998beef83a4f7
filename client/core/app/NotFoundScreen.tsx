import { useTranslation } from "react-i18next";
import { Link } from "react-router";
import { SESSION_KEYS, storedUuid } from "../shared/storage";
import { buildPath } from "../shared/paths";

export function NotFoundScreen() {
  const { t } = useTranslation();
  const uuid = storedUuid("session", SESSION_KEYS.selectedEnterprise);
  return (
    <main className="flex min-h-full flex-col items-center justify-center gap-3 p-6 text-center">
      <p className="text-5xl font-bold text-brand-600">404</p>
      <h1 className="text-xl font-semibold">{t("page_not_found")}</h1>
      <p className="text-zinc-600 dark:text-zinc-400">{t("page_not_found_text")}</p>
      <Link
        to={uuid ? buildPath("/c/:uuid", { uuid }) : "/"}
        className="text-brand-600 hover:underline dark:text-brand-100"
      >
        {t("go_back_home")}
      </Link>
    </main>
  );
}
