import { useEffect, useRef, useState } from "react";
import { useTranslation } from "react-i18next";
import { Link, useNavigate, useSearchParams } from "react-router";
import { host } from "@/core/app/host";
import { Button } from "@/ui/Button";
import { toSafeInternalPath } from "@/core/shared/paths";

type Phase = "opening" | "opened" | "offer";

/**
 * `/open?to=<path>`: inside the shell it goes to the path; in a browser it hands the path
 * to the desktop app through a `kvor://` link and offers to stay in the browser.
 */
export function OpenInDesktopScreen() {
  const { t } = useTranslation();
  const navigate = useNavigate();
  const [params] = useSearchParams();
  const path = toSafeInternalPath(params.get("to")) ?? "/";
  const [phase, setPhase] = useState<Phase>("opening");
  const attemptAt = useRef(0);

  const attempt = () => {
    attemptAt.current = Date.now();
    const link = document.createElement("a");
    link.href = `kvor://app${path}`;
    link.setAttribute("data-no-intercept", "");
    link.style.display = "none";
    document.body.appendChild(link);
    link.click();
    link.remove();
  };

  useEffect(() => {
    if (host() !== null) {
      void navigate(path, { replace: true });
      return;
    }
    attempt();
    // Leaving the page shortly after the attempt means the desktop app took the link.
    const left = () => {
      if (Date.now() - attemptAt.current > 300) setPhase((p) => (p === "opening" ? "opened" : p));
    };
    const onVisibility = () => {
      if (document.visibilityState === "hidden") left();
    };
    document.addEventListener("visibilitychange", onVisibility);
    window.addEventListener("blur", left);
    const timer = setInterval(() => {
      if (Date.now() - attemptAt.current >= 1500) setPhase((p) => (p === "opening" ? "offer" : p));
    }, 250);
    return () => {
      document.removeEventListener("visibilitychange", onVisibility);
      window.removeEventListener("blur", left);
      clearInterval(timer);
    };
    // eslint-disable-next-line react-hooks/exhaustive-deps -- one attempt per page visit
  }, []);

  if (host() !== null) return null;
  return (
    <main className="flex min-h-dvh flex-col items-center justify-center gap-4 p-6 text-center">
      {phase === "opened" ? (
        <>
          <h1 className="text-xl font-semibold">{t("open_page.opened_title")}</h1>
          <p className="text-zinc-600 dark:text-zinc-400">{t("open_page.opened_text")}</p>
        </>
      ) : (
        <p role="status" className="text-lg">
          {t("open_page.opening")}
        </p>
      )}
      {phase === "offer" ? (
        <div className="flex flex-col items-center gap-3">
          <Button
            onClick={() => {
              setPhase("opening");
              attempt();
            }}
          >
            {t("open_page.retry")}
          </Button>
          <Link to={path} className="text-brand-600 underline-offset-2 hover:underline dark:text-brand-100">
            {t("open_page.continue")}
          </Link>
        </div>
      ) : null}
    </main>
  );
}
