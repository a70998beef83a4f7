/** The "Novo" button of an environment view; the creation dialog loads on first use. */
import { Plus } from "lucide-react";
import { lazy, Suspense, useState } from "react";
import { useTranslation } from "react-i18next";
import { Button } from "@/ui/Button";
import type { Environment, Pipeline } from "../model/records";

const CreateTaskDialog = lazy(() => import("./CreateTaskDialog"));

export function CreateTaskButton({
  environment,
  pipelines,
}: {
  environment: Environment;
  pipelines: Pick<Pipeline, "id" | "name">[];
}) {
  const { t } = useTranslation();
  const [open, setOpen] = useState(false);
  return (
    <>
      <Button size="sm" onClick={() => setOpen(true)} data-testid="new-task">
        <Plus size={14} aria-hidden="true" />
        {t("new_task_button")}
      </Button>
      {open && (
        <Suspense fallback={null}>
          <CreateTaskDialog environment={environment} pipelines={pipelines} onClose={() => setOpen(false)} />
        </Suspense>
      )}
    </>
  );
}
