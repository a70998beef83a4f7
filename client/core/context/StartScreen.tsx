import { useEffect, useRef, useState } from "react";
import { useTranslation } from "react-i18next";
import { useNavigate, useSearchParams } from "react-router";
import { toast } from "@/ui/toast";
import { useAuth } from "../auth/AuthProvider";
import { readStartupDeepLink, takeStartupDeepLink } from "../frame/deeplinks/startupLink";
import { sleep } from "../shared/retry";
import { SESSION_KEYS, removeKey, storedUuid } from "../shared/storage";
import { contextApi, fetchLastEnterpriseAnswer } from "./api";
import { enterpriseHomePath, selectEnterprise } from "./enterpriseActions";
import { asEnterprise, enterpriseOfAnswer, parseLastEnterprise, type Enterprise } from "./model";
import { Spinner } from "@/ui/Feedback";
import { Button } from "@/ui/Button";

function enterprisesOf(answer: unknown): Enterprise[] {
  const list =
    answer && typeof answer === "object" ? (answer as { enterprises?: unknown }).enterprises : null;
  return Array.isArray(list) ? list.map(asEnterprise).filter((e): e is Enterprise => e !== null) : [];
}

/** Chooses the enterprise for this window after sign-in (`/`, `/c`). */
export function StartScreen() {
  const { t } = useTranslation();
  const navigate = useNavigate();
  const [params] = useSearchParams();
  const { isAuthenticated, user } = useAuth();
  const started = useRef(false);
  const [failed, setFailed] = useState(false);

  useEffect(() => {
    if (started.current) return;
    started.current = true;
    if (!isAuthenticated || !user) {
      void navigate("/login", { replace: true });
      return;
    }
    const minimum = Number(params.get("debugLoadingMs"));
    const shownAt = Date.now();
    const go = async (path: string) => {
      if (Number.isFinite(minimum) && minimum > 0) await sleep(Math.max(0, minimum - (Date.now() - shownAt)));
      void navigate(path, { replace: true });
    };
    // Once the enterprise is chosen, a start-up link of the desktop shell that nobody has
    // opened yet wins over the enterprise's home.
    const open = async (enterpriseHome: string) => {
      await readStartupDeepLink();
      return go(takeStartupDeepLink() ?? enterpriseHome);
    };
    const run = async () => {
      const stored = storedUuid("session", SESSION_KEYS.selectedEnterprise);
      if (stored) {
        try {
          const enterprise = enterpriseOfAnswer(await contextApi.enterprise(stored));
          if (enterprise) {
            await open(enterpriseHomePath(enterprise));
            return;
          }
        } catch {
          // fall through
        }
        removeKey("session", SESSION_KEYS.selectedEnterprise);
      }
      const reference = parseLastEnterprise(await fetchLastEnterpriseAnswer());
      const invited = reference.invitedEnterprise?.uuid;
      if (reference.inviteAccepted && typeof invited === "string" && invited !== "") {
        toast.success(t("invite_accepted_success"));
        return open(`${enterpriseHomePath({ uuid: invited })}/`);
      }
      let chosen: Enterprise | null = null;
      let list: Enterprise[] | null = null;
      const loadList = async () =>
        (list ??= enterprisesOf(await contextApi.enterprisesOfUser(user.id).catch(() => null)));
      if (reference.uuid) {
        chosen = enterpriseOfAnswer(await contextApi.enterprise(reference.uuid).catch(() => null));
      } else if (reference.id !== null) {
        chosen = (await loadList()).find((e) => e.id === reference.id) ?? null;
      }
      if (!chosen) {
        const all = await loadList();
        chosen = all.find((e) => e.default === true) ?? all[0] ?? null;
      }
      if (chosen) return open(selectEnterprise(chosen));
      return go("/onboarding");
    };
    // a failure here (offline, server fault) keeps the session and offers a retry
    run().catch(() => setFailed(true));
  }, [isAuthenticated, user, navigate, params, t]);

  return (
    <main className="flex min-h-full items-center justify-center">
      {failed ? (
        <div role="alert" className="flex flex-col items-center gap-3">
          <p>{t("something_went_wrong")}</p>
          <Button onClick={() => window.location.reload()}>{t("try_again")}</Button>
        </div>
      ) : (
        <Spinner label={t("start_loading")} />
      )}
    </main>
  );
}
