/** The full-page task route: `/c/<enterprise>/t/<task>/card` (also under an environment). */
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
  const taskId = useParams().task_id ?? "";
  if (!isCardUuid(taskId)) return null;
  return (
    <TaskDetailsProvider key={taskId} fixedLayout="full" routeTask={taskId}>
      <ReadOnlyFromState />
      <TaskPanelHost />
    </TaskDetailsProvider>
  );
}
