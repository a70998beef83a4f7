import { useSyncExternalStore } from "react";
import { Trans, useTranslation } from "react-i18next";
import { useNavigate } from "react-router";
import { Button } from "@/ui/Button";
import { Dialog } from "@/ui/Dialog";
import { buildPath } from "../shared/paths";
import {
  actionCount,
  entryKind,
  labelFor,
  planLimitStore,
  resourceLabels,
  storageText,
  type PlanLimitEntry,
} from "./planLimit";

const isNumber = (value: unknown): value is number => typeof value === "number" && Number.isFinite(value);

function useLabels() {
  const { t, i18n } = useTranslation();
  const lookup = (key: string, count: number) => {
    const form = `${key}_${count === 1 ? "one" : "other"}`;
    if (i18n.exists(form)) return t(form);
    return i18n.exists(key) ? t(key) : null;
  };
  return (key: unknown) => resourceLabels(key, lookup);
}

function LimitBlock({ entry }: { entry: PlanLimitEntry }) {
  const { t } = useTranslation();
  const labelsOf = useLabels();
  const labels = labelsOf(entry.key);
  const kind = entryKind(entry);
  const bold = { b: <strong /> };
  if (kind === "limit") {
    const count = actionCount(entry);
    const numbers = isNumber(entry.usage) && isNumber(entry.limit);
    return (
      <div className="flex flex-col gap-2 rounded-lg border border-zinc-200 p-3 dark:border-zinc-700">
        <div className="flex flex-wrap items-baseline justify-between gap-2 text-sm">
          <span className="font-semibold">
            {t("plan_modal_current_usage_label")}: {labels.plural.toUpperCase()}
          </span>
          {numbers ? (
            <span className="text-zinc-600 dark:text-zinc-400">
              {count > 1
                ? t("plan_modal_usage_summary", { usage: entry.usage, newCount: count, limit: entry.limit })
                : t("plan_modal_usage_summary_simple", { usage: entry.usage, limit: entry.limit })}
            </span>
          ) : null}
        </div>
        <div className="h-2 rounded-full bg-red-500" role="presentation" />
        <p className="text-sm">
          {numbers ? (
            <Trans
              i18nKey="plan_modal_usage_breakdown"
              values={{
                limit: entry.limit,
                usage: entry.usage,
                limitLabel: labelFor(labels, entry.limit ?? 0),
                currentLabel: labelFor(labels, entry.usage ?? 0),
              }}
              components={bold}
            />
          ) : (
            <Trans
              i18nKey="plan_modal_limit_reached_simple"
              values={{ label: labels.plural }}
              components={bold}
            />
          )}
        </p>
      </div>
    );
  }
  const title =
    kind === "storage"
      ? "plan_modal_storage_label"
      : kind === "feature"
        ? "plan_modal_feature_unavailable_label"
        : "plan_modal_limit_reached_label";
  return (
    <div className="flex flex-col gap-1 rounded-lg border border-zinc-200 p-3 text-sm dark:border-zinc-700">
      <span className="font-semibold">{t(title)}</span>
      {kind === "storage" ? <p>{t(storageText(entry))}</p> : null}
      {kind === "feature" ? (
        <p>
          {t("plan_modal_feature_not_in_plan_pre")} <strong>{labels.plural}</strong>{" "}
          {t("plan_modal_feature_not_in_plan_post")}
        </p>
      ) : null}
      {kind === "other" ? (
        <p>
          {typeof entry.message === "string" && entry.message
            ? entry.message
            : t("plan_modal_generic_limit_reached", { label: labels.plural })}
        </p>
      ) : null}
    </div>
  );
}

/** The plan-limit dialog, rendered once at the root while someone is signed in. */
export function PlanLimitDialog({
  isOwner,
  enterpriseUuid,
}: {
  isOwner: boolean;
  enterpriseUuid: string | null;
}) {
  const { t } = useTranslation();
  const navigate = useNavigate();
  const payload = useSyncExternalStore(
    (listener) => planLimitStore.subscribe(listener),
    () => planLimitStore.getSnapshot(),
  );
  const entries: PlanLimitEntry[] = payload
    ? payload.errors.length > 0
      ? payload.errors
      : [{ type: "unknown", message: payload.message }]
    : [];
  return (
    <Dialog
      open={payload !== null}
      onOpenChange={(open) => !open && planLimitStore.close()}
      title={t("limit_exceeded_title")}
      description={t("limit_exceeded_sub")}
      closeLabel={t("close_text")}
    >
      <div className="flex flex-col gap-4">
        <div className="flex flex-col gap-1 rounded-lg bg-red-50 p-3 text-sm text-red-900 dark:bg-red-950 dark:text-red-100">
          <div className="flex items-center justify-between">
            <span className="font-semibold">{t("plan_modal_resource_limit_section")}</span>
            <span className="rounded-full bg-red-600 px-2 py-0.5 text-xs font-medium text-white">
              {t("exceeded")}
            </span>
          </div>
          <p>{t("plan_modal_action_would_exceed")}</p>
        </div>
        {entries.map((entry, index) => (
          <LimitBlock key={index} entry={entry} />
        ))}
        {isOwner && enterpriseUuid ? (
          <div className="flex flex-col gap-2">
            <p className="text-sm font-medium">{t("upgrade_instant_access")}</p>
            <Button
              onClick={() => {
                planLimitStore.close();
                void navigate(
                  buildPath("/c/:uuid/settings/transactions", { uuid: enterpriseUuid }, { subTab: "plan" }),
                );
              }}
            >
              {t("upgrade_plan")}
            </Button>
          </div>
        ) : null}
        <Button variant="secondary" onClick={() => planLimitStore.close()}>
          {t("close_text")}
        </Button>
      </div>
    </Dialog>
  );
}
