import { useTranslation } from "react-i18next";
import { useHoldsFirstScreen } from "@/core/app/idle";
import { Skeleton } from "@/ui/Feedback";

/** The loading placeholder of the enterprise dashboard. */
export function DashboardSkeleton() {
  const { t } = useTranslation();
  useHoldsFirstScreen();
  return (
    <div role="status" className="flex min-h-full">
      <span className="sr-only">{t("loading_text")}</span>
      <div className="hidden w-64 flex-col gap-3 border-r border-zinc-200 p-4 md:flex dark:border-zinc-800">
        <Skeleton className="h-8 w-32" />
        {Array.from({ length: 6 }, (_, i) => (
          <Skeleton key={i} className="h-5 w-full" />
        ))}
      </div>
      <div className="flex flex-1 flex-col gap-4 p-6">
        <Skeleton className="h-8 w-64" />
        <div className="grid gap-4 md:grid-cols-3">
          {Array.from({ length: 3 }, (_, i) => (
            <Skeleton key={i} className="h-28" />
          ))}
        </div>
        <Skeleton className="h-64" />
      </div>
    </div>
  );
}
