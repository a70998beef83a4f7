/**
 * The "Novo" split button of an environment view: the main part opens the creation dialog;
 * the arrow opens the environment's task templates. Both load on first use.
 */
import { ChevronDown, Plus } from "lucide-react";
import { Slot } from "radix-ui";
import { lazy, Suspense, useState } from "react";
import { useTranslation } from "react-i18next";
import { Button } from "@/ui/Button";
import { useOverlayKit, useOverlayTrigger } from "@/ui/overlayKit";
import type { Environment, Pipeline } from "../model/records";
import type { CardModel } from "./templates";

const CreateTaskDialog = lazy(() => import("./CreateTaskDialog"));
const TemplatesMenu = lazy(() => import("./TemplatesMenu"));
const TemplateRecurrenceDialog = lazy(() => import("./TemplateRecurrenceDialog"));

export function CreateTaskButton({
  environment,
  pipelines,
}: {
  environment: Environment;
  pipelines: Pick<Pipeline, "id" | "name">[];
}) {
  const { t } = useTranslation();
  const [open, setOpen] = useState(false);
  const [menu, setMenu] = useState(false);
  const [recurrenceFor, setRecurrenceFor] = useState<CardModel | null>(null);
  const kit = useOverlayKit();
  const tie = useOverlayTrigger(() => setMenu(true));
  const arrow = (
    <Button
      size="sm"
      className="rounded-l-none border-l border-white/30 px-1.5"
      aria-label={t("templates_dropdown_aria")}
      data-testid="new-task-templates"
    >
      <ChevronDown size={14} aria-hidden="true" />
    </Button>
  );
  const PopoverPrimitive = kit?.Popover;
  return (
    <>
      <span className="inline-flex">
        <Button size="sm" className="rounded-r-none" onClick={() => setOpen(true)} data-testid="new-task">
          <Plus size={14} aria-hidden="true" />
          {t("new_task_button")}
        </Button>
        {!PopoverPrimitive ? (
          <Slot.Root {...tie.placeholder("dialog")}>{arrow}</Slot.Root>
        ) : (
          <PopoverPrimitive.Root open={menu} onOpenChange={setMenu}>
            <PopoverPrimitive.Trigger asChild {...tie.props}>
              {arrow}
            </PopoverPrimitive.Trigger>
            <PopoverPrimitive.Portal>
              <PopoverPrimitive.Content
                align="end"
                sideOffset={6}
                className="z-50 rounded-lg border border-zinc-200 bg-white p-2 text-zinc-900 shadow-lg dark:border-zinc-800 dark:bg-zinc-900 dark:text-zinc-100"
              >
                <Suspense fallback={<p className="p-2 text-sm text-zinc-500">{t("loading_text")}</p>}>
                  <TemplatesMenu
                    environment={environment}
                    onBlank={() => {
                      setMenu(false);
                      setOpen(true);
                    }}
                    onDone={() => setMenu(false)}
                    onRecurrence={setRecurrenceFor}
                  />
                </Suspense>
              </PopoverPrimitive.Content>
            </PopoverPrimitive.Portal>
          </PopoverPrimitive.Root>
        )}
      </span>
      {open && (
        <Suspense fallback={null}>
          <CreateTaskDialog environment={environment} pipelines={pipelines} onClose={() => setOpen(false)} />
        </Suspense>
      )}
      {recurrenceFor && (
        <Suspense fallback={null}>
          <TemplateRecurrenceDialog
            model={recurrenceFor}
            environmentId={environment.id}
            onClose={() => setRecurrenceFor(null)}
          />
        </Suspense>
      )}
    </>
  );
}
