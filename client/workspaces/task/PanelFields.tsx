/**
 * Field visibility in the task panel: which fields the environment shows in the details, and
 * the header's menu whose switches change that for everyone on the environment.
 */
import { useQuery } from "@tanstack/react-query";
import { Eye } from "lucide-react";
import { useCallback, useState } from "react";
import { useTranslation } from "react-i18next";
import { z } from "zod/mini";
import { useEnvironmentContext } from "@/core/context/EnvironmentProvider";
import { Popover } from "@/ui/Overlays";
import { Switch } from "@/ui/Switch";
import { toast } from "@/ui/toast";
import { unwrappedCardApi } from "../api/cardApi";
import { workspaceKeys } from "../api/keys";
import type { Environment } from "../model/records";
import type { TaskDetail } from "./api";
import { PANEL_FIELDS, panelFieldOption, shownInDetail, toggledOption } from "./fields";

export interface PanelFieldVisibility {
  /** The field's view option (BOTH for a task without environment). */
  option: (key: string) => string;
  /** Flips the field's switch; nothing for a task without environment. */
  toggle: (key: string) => void;
  /** Whether the environment hides fields without a value. */
  hideEmpty: boolean;
}

const hideEmptySchema = z.looseObject({ ishidden: z.nullish(z.boolean()) });

/**
 * The view options of the task's environment. When that environment is the one the app has
 * open, the switch goes through it (shown at once, sent 300 ms later, put back on a refusal);
 * otherwise the panel keeps its own copy and sends the change directly.
 */
export function usePanelFieldVisibility(detail: TaskDetail | undefined): PanelFieldVisibility {
  const { t } = useTranslation();
  const { environment: current, updateFieldVisibility } = useEnvironmentContext();
  const own = detail?.environment ?? null;
  const shared = own !== null && current !== null && current.id === own.id;
  const [overrides, setOverrides] = useState<Record<string, string>>({});
  const source: Environment | null = shared ? current : own;

  const hidden = useQuery({
    queryKey: workspaceKeys.hideEmptyInputs(own?.id ?? 0),
    queryFn: async () =>
      hideEmptySchema.parse(await unwrappedCardApi.hideEmptyInputs(own?.id ?? 0)).ishidden === true,
    enabled: own !== null,
    staleTime: 5 * 60_000,
  });

  const option = useCallback(
    (key: string) => (!shared && overrides[key]) || panelFieldOption(source, key),
    [overrides, shared, source],
  );

  const toggle = useCallback(
    (key: string) => {
      if (!own) return;
      const before = panelFieldOption(source, key);
      const next = toggledOption(option(key));
      if (shared) {
        updateFieldVisibility(key, next);
        return;
      }
      setOverrides((map) => ({ ...map, [key]: next }));
      unwrappedCardApi.fieldVisibility(own.id, key, next).catch(() => {
        toast.error(t("field_visibility_refused"));
        setOverrides((map) => ({ ...map, [key]: before }));
      });
    },
    [option, own, shared, source, t, updateFieldVisibility],
  );

  return { option, toggle, hideEmpty: hidden.data === true };
}

/** The header's "Visualização de campos" menu: one switch per field, custom fields last. */
export function FieldVisibilityMenu({
  detail,
  fields,
  className,
}: {
  detail: TaskDetail;
  fields: PanelFieldVisibility;
  className: string;
}) {
  const { t } = useTranslation();
  const custom = (detail.environment_inputs ?? []).map((input) => ({
    key: `input_${input.input_card_id ?? input.id}`,
    label: input.name,
  }));
  const entries = [...PANEL_FIELDS.map((field) => ({ key: field.key, label: t(field.label) })), ...custom];
  return (
    <Popover
      trigger={
        <button
          type="button"
          className={className}
          aria-label={t("field_visibility")}
          data-testid="task-field-visibility"
        >
          <Eye size={16} aria-hidden="true" />
        </button>
      }
    >
      <div className="flex w-64 flex-col gap-0.5">
        <p className="px-2 pb-1 text-xs font-semibold text-zinc-500">{t("fields_visible")}</p>
        <ul aria-label={t("fields_visible")} className="flex max-h-80 flex-col overflow-y-auto">
          {entries.map((entry) => (
            <li key={entry.key}>
              <Switch
                checked={shownInDetail(fields.option(entry.key))}
                onCheckedChange={() => fields.toggle(entry.key)}
              >
                {entry.label}
              </Switch>
            </li>
          ))}
        </ul>
      </div>
    </Popover>
  );
}
