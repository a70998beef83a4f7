import { useQuery, useQueryClient } from "@tanstack/react-query";
import { ArrowLeft } from "lucide-react";
import { useEffect, useState } from "react";
import { useTranslation } from "react-i18next";
import { Link, useNavigate, useParams, useSearchParams } from "react-router";
import { enterpriseHomePath, switchEnterprise } from "@/core/context/enterpriseActions";
import { useEnterpriseContext } from "@/core/context/EnterpriseProvider";
import { asEnterprise } from "@/core/context/model";
import { Button } from "@/ui/Button";
import { EnterpriseAvatar, Skeleton } from "@/ui/Feedback";
import { toast } from "@/ui/toast";
import { confirmRestore, EMPTY_TERMS, fetchRestorePreview } from "./api";
import { FilterSidebar } from "./ManageScreen";
import { filterCounts } from "./overview";
import { previewDate, previewTotals } from "./preview";
import { invalidateWorkspaceLists, useOverview } from "./queries";

const BACK = "/manage-enterprises?tab=excluidos";

/**
 * Keeps a `token` that arrived in the address (from the e-mailed link) in memory and takes it
 * out of the address at once, so that it is neither bookmarked nor shared by accident.
 */
function useArrivingToken(): string | null {
  const [params, setParams] = useSearchParams();
  const [token] = useState<string | null>(() => params.get("token"));
  useEffect(() => {
    if (!params.has("token")) return;
    const rest = new URLSearchParams(params);
    rest.delete("token");
    setParams(rest, { replace: true });
  }, [params, setParams]);
  return token;
}

/** Brings a deleted workspace back, after a look at what it holds. */
export function RecoverScreen() {
  const { t } = useTranslation();
  const { uuid = "" } = useParams();
  const navigate = useNavigate();
  const client = useQueryClient();
  const context = useEnterpriseContext();
  const token = useArrivingToken();
  const counts = filterCounts(useOverview(EMPTY_TERMS).data?.pages[0]);
  const preview = useQuery({
    queryKey: ["restore-preview", uuid],
    queryFn: () => fetchRestorePreview(uuid),
    enabled: uuid !== "",
    retry: false,
  });
  const [busy, setBusy] = useState(false);

  const restore = async () => {
    if (busy) return;
    setBusy(true);
    try {
      const restored = await confirmRestore(uuid, token || "restore");
      await invalidateWorkspaceLists(client);
      toast.success(t("restore_success"));
      const target = asEnterprise(restored);
      if (target) {
        const switched = await switchEnterprise(target, { ...context, navigate: (to) => void navigate(to) });
        if (!switched) void navigate(enterpriseHomePath(target));
      } else {
        void navigate(enterpriseHomePath({ uuid }));
      }
    } catch {
      toast.error(t("restore_error"));
      setBusy(false);
    }
  };

  const data = preview.data;
  const totals = data ? previewTotals(data) : null;

  return (
    <div className="flex min-h-0 flex-1">
      <FilterSidebar current="deleted_workspaces" counts={counts} />
      <div className="mx-auto flex w-full max-w-3xl flex-1 flex-col gap-6 p-6">
        <Link
          to={BACK}
          className="inline-flex items-center gap-1 self-start text-sm text-zinc-600 hover:underline focus-visible:outline-2 focus-visible:outline-brand-500 dark:text-zinc-300"
        >
          <ArrowLeft size={14} aria-hidden="true" />
          {t("manage.back_to_deleted")}
        </Link>
        <h1 className="text-2xl font-semibold">{t("manage.restore_title")}</h1>
        {preview.isPending ? (
          <div role="status" aria-label={t("loading_text")} className="flex flex-col gap-2">
            <Skeleton className="h-20" />
            <Skeleton className="h-32" />
          </div>
        ) : !data || !totals ? (
          <div role="alert" className="flex flex-col items-start gap-3">
            <p>{t("manage.restore_unavailable")}</p>
            <Button variant="secondary" asChild>
              <Link to={BACK}>{t("manage.back_to_deleted")}</Link>
            </Button>
          </div>
        ) : (
          <>
            <div className="flex items-center gap-4 rounded-lg border border-zinc-200 bg-white p-4 dark:border-zinc-800 dark:bg-zinc-900">
              <EnterpriseAvatar enterprise={data.enterprise} size={48} />
              <div className="min-w-0 flex-1">
                <p className="truncate text-lg font-semibold">{data.enterprise.name}</p>
                <dl className="mt-1 grid grid-cols-[auto_1fr] gap-x-3 text-sm text-zinc-600 dark:text-zinc-400">
                  <dt>{t("manage.created_at")}</dt>
                  <dd>{previewDate(data.enterprise.created_at)}</dd>
                  <dt>{t("manage.deleted_at")}</dt>
                  <dd>{previewDate(data.enterprise.deleted_at)}</dd>
                </dl>
              </div>
            </div>
            <ul className="grid grid-cols-3 gap-3 text-center" aria-label={t("manage.restore_summary")}>
              {(
                [
                  ["environments", totals.environments],
                  ["stages", totals.stages],
                  ["items", totals.items],
                ] as const
              ).map(([key, value]) => (
                <li key={key} className="rounded-lg border border-zinc-200 p-3 dark:border-zinc-800">
                  <span className="block text-2xl font-semibold tabular-nums" data-testid={`restore-${key}`}>
                    {value}
                  </span>
                  <span className="text-sm text-zinc-600 dark:text-zinc-400">{t(`manage.count_${key}`)}</span>
                </li>
              ))}
            </ul>
            {data.environment_list.length > 0 ? (
              <ul className="flex flex-col gap-2">
                {data.environment_list.map((environment, index) => (
                  <li
                    key={`${environment.name}-${index}`}
                    className="rounded-lg border border-zinc-200 bg-white p-3 dark:border-zinc-800 dark:bg-zinc-900"
                  >
                    <p className="font-medium">
                      {environment.photo ? <span aria-hidden="true">{environment.photo} </span> : null}
                      {environment.name}
                    </p>
                    <ul className="mt-1 flex flex-wrap gap-2 text-xs text-zinc-600 dark:text-zinc-400">
                      {environment.pipelines.map((pipeline) => (
                        <li key={pipeline.id} className="rounded-full bg-zinc-100 px-2 py-0.5 dark:bg-zinc-800">
                          {t("manage.stage_items", { name: pipeline.name, count: pipeline.cards })}
                        </li>
                      ))}
                    </ul>
                  </li>
                ))}
              </ul>
            ) : null}
            <div className="flex flex-wrap justify-end gap-2">
              <Button variant="secondary" asChild>
                <Link to={BACK}>{t("I_dont_want_to_restore_it")}</Link>
              </Button>
              <Button busy={busy} onClick={() => void restore()}>
                {t("confirm_restore")}
              </Button>
            </div>
          </>
        )}
      </div>
    </div>
  );
}
