import { useEffect, useRef, useState } from "react";
import { useTranslation } from "react-i18next";
import { toast } from "@/ui/toast";
import { onWindowEvent } from "@/core/shared/events";

export interface PendingTemplate {
  templateId: string;
  name: string;
  emoji: string | null;
}

const TOAST_ID = "template-applying";

/**
 * Placeholder rows for environment templates being applied (one per template id) and the
 * one loading toast that turns into success or failure when they finish.
 */
export function usePendingTemplates(): PendingTemplate[] {
  const { t } = useTranslation();
  const [pending, setPending] = useState<PendingTemplate[]>([]);
  // the toast belongs to this window's own pending templates: others' completions show nothing
  const waiting = useRef(false);
  useEffect(() => {
    const finished = (detail: unknown) => {
      setPending([]);
      if (!waiting.current) return;
      waiting.current = false;
      const described = detail !== null && detail !== undefined;
      if (described)
        toast.success(t("template_applied_successfully"), {
          id: TOAST_ID,
          description: t("template_applied_description"),
          duration: 4000,
        });
      else toast.dismiss(TOAST_ID);
    };
    const stops = [
      onWindowEvent("kvor:template-environment-pending", (detail) => {
        const templateId = String(detail.templateId);
        setPending((list) =>
          list.some((entry) => entry.templateId === templateId)
            ? list
            : [...list, { templateId, name: detail.name ?? "", emoji: detail.emoji ?? null }],
        );
        waiting.current = true;
        toast.loading(t("template_applying"), {
          id: TOAST_ID,
          description: t("template_applying_description"),
        });
      }),
      onWindowEvent("kvor:template-environment-done", finished),
      onWindowEvent("kvor:environment-model-applied", (detail) => finished(detail ?? {})),
      onWindowEvent("kvor:template-environment-error", () => {
        setPending([]);
        waiting.current = false;
        toast.error(t("error_applying_template"), { id: TOAST_ID });
      }),
    ];
    return () => stops.forEach((stop) => stop());
  }, [t]);
  return pending;
}
