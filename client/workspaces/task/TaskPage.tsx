/** The full-page task route: `/c/<enterprise>/t/<task>/card` (also under an environment). */
import { useTranslation } from "react-i18next";
import { useLocation, useParams } from "react-router";
import { isCardUuid } from "../model/card";
import TaskPanelHost from "./TaskPanel";
import { TaskDetailsProvider, useTaskDetails } from "./TaskDetailsProvider";
import { useEffect } from "react";

function ReadOnlyFromState() {
  const state: unknown = useLocation().state;
  const { setReadOnly } = useTaskDetails();
  const readOnly = (state as { readOnly?: unknown } | null)?.readOnly === true;
  useEffect(() => {
    if (readOnly) setReadOnly(true);
  }, [readOnly, setReadOnly]);
  return null;
}

export default function TaskPage() {
  const { t } = useTranslation();
  const taskId = useParams().task_id ?? "";
  // The page always holds something: the task, or why there is none.
  return (
    <div className="flex min-h-full flex-col">
      {isCardUuid(taskId) ? (
        <TaskDetailsProvider key={taskId} fixedLayout="full" routeTask={taskId}>
          <ReadOnlyFromState />
          <TaskPanelHost />
        </TaskDetailsProvider>
      ) : (
        <div role="status" className="m-auto p-8 text-center">
          <h1 className="text-lg font-semibold">{t("page_not_found")}</h1>
          <p className="text-sm text-zinc-600 dark:text-zinc-400">{t("page_not_found_text")}</p>
        </div>
      )}
    </div>
  );
}
