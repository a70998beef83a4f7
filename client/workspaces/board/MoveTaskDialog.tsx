import { useQuery, useQueryClient } from "@tanstack/react-query";
import { useEffect, useMemo, useState } from "react";
import { useTranslation } from "react-i18next";
import { toast } from "@/ui/toast";
import { z } from "zod/mini";
import { Button } from "@/ui/Button";
import { Dialog } from "@/ui/Dialog";
import { inputClass } from "@/ui/Field";
import { cn } from "@/ui/cn";
import { cardApi } from "../api/cardApi";
import { workspaceKeys } from "../api/keys";
import { requestId, textOf } from "../model/card";
import { cardSchema, type Card, type Placement } from "../model/records";
import { moveTaskElsewhere } from "./actions";

/** A list answer (bare, or under one of `fields`, possibly paged under `data`), entries that fit kept. */
function listOf<S extends z.ZodMiniType>(schema: S, answer: unknown, ...fields: string[]): z.infer<S>[] {
  const holder = z.looseObject({ data: z.optional(z.array(z.unknown())) });
  let raw: unknown[] = [];
  if (Array.isArray(answer)) raw = answer;
  else if (answer !== null && typeof answer === "object") {
    for (const field of fields) {
      const value = (answer as { [field: string]: unknown })[field];
      if (Array.isArray(value)) raw = value;
      else raw = holder.safeParse(value).data?.data ?? [];
      if (raw.length > 0) break;
    }
  }
  return raw.flatMap((entry) => {
    const parsed = schema.safeParse(entry);
    return parsed.success ? [parsed.data] : [];
  });
}

const namedSchema = z.looseObject({ id: z.number(), name: z.nullish(z.string()) });

type Ancestry = { id?: unknown; parent_card_id?: unknown; parent_card?: unknown; parent?: unknown };
const ancestry = (value: unknown): Ancestry | null =>
  value !== null && typeof value === "object" ? value : null;

/** True when `candidate` is the card itself or sits anywhere under it (as far as the answer tells). */
export function isSelfOrDescendant(candidate: Card, card: { id?: unknown }): boolean {
  const id = String(card.id);
  if (String(candidate.id) === id) return true;
  let parent = ancestry(candidate);
  for (let depth = 0; depth < 20 && parent; depth++) {
    const parentId = parent.parent_card_id ?? ancestry(parent.parent_card)?.id;
    if (parentId !== undefined && parentId !== null && textOf(parentId) === id) return true;
    parent = ancestry(parent.parent_card ?? parent.parent);
  }
  return false;
}

/** "Mover tarefa": to another environment's column, or under another task. */
export function MoveTaskDialog({
  item,
  enterpriseId,
  environmentId,
  onClose,
}: {
  item: Placement | null;
  enterpriseId: number;
  environmentId: number;
  onClose: () => void;
}) {
  const { t } = useTranslation();
  const client = useQueryClient();
  const card: Partial<Card> = item?.card ?? {};
  const [filter, setFilter] = useState("");
  const [shown, setShown] = useState(6);
  const [target, setTarget] = useState<number | null>(null);
  const [pickedColumn, setColumn] = useState<{ environment: number | null; id: number | null } | null>(null);
  const [taskSearch, setTaskSearch] = useState("");
  const [debounced, setDebounced] = useState("");
  const [parent, setParent] = useState<number | null>(null);
  const [busy, setBusy] = useState(false);
  useEffect(() => {
    const timer = setTimeout(() => setDebounced(taskSearch.trim()), 500);
    return () => clearTimeout(timer);
  }, [taskSearch]);

  const environments = useQuery({
    queryKey: workspaceKeys.moveDialogEnvironments(enterpriseId),
    enabled: item !== null,
    queryFn: async () =>
      listOf(namedSchema, await cardApi.userEnvironments(enterpriseId), "environments", "data"),
  });
  const columns = useQuery({
    queryKey: workspaceKeys.pipelinesList(target ?? 0),
    enabled: target !== null,
    staleTime: 0,
    queryFn: async () => listOf(namedSchema, await cardApi.allPipelines(target ?? 0), "pipelines", "data"),
  });
  const tasks = useQuery({
    queryKey: workspaceKeys.enterpriseCards(enterpriseId, debounced),
    enabled: item !== null && debounced !== "",
    queryFn: async () =>
      listOf(
        cardSchema,
        await cardApi.allCards(enterpriseId, { search: debounced, page: 1 }),
        "card",
        "data",
      ),
  });

  // the card's current column when the environment has it, else the first
  const preselected = (() => {
    if (!columns.data) return null;
    const current = columns.data.find((entry) => textOf(entry.id) === textOf(card.pipeline_id));
    return requestId((current ?? columns.data[0])?.id);
  })();
  const column = pickedColumn?.environment === target ? pickedColumn.id : preselected;

  const visible = useMemo(
    () =>
      (environments.data ?? []).filter((entry) =>
        textOf(entry.name).toLowerCase().includes(filter.trim().toLowerCase()),
      ),
    [environments.data, filter],
  );
  const candidates = (tasks.data ?? []).filter((entry) => !isSelfOrDescendant(entry, card));

  const submit = async () => {
    if (!item) return;
    if (parent === null && (target === null || column === null)) {
      toast.error(t("board_move_pick_destination"));
      return;
    }
    setBusy(true);
    const moved = await moveTaskElsewhere(
      { client, t, environmentId, enterpriseId, user: null },
      item,
      parent !== null
        ? { kind: "task", parentId: parent }
        : { kind: "environment", environmentId: target ?? 0, pipelineId: column ?? 0 },
    );
    setBusy(false);
    if (moved) onClose();
  };

  return (
    <Dialog
      open={item !== null}
      onOpenChange={(open) => !open && onClose()}
      title={t("move_task")}
      closeLabel={t("close_text")}
    >
      <div className="flex flex-col gap-4 text-sm">
        <fieldset className="flex min-w-0 flex-col gap-2">
          <legend className="mb-1 font-medium">{t("board_move_to_environment")}</legend>
          <input
            className={inputClass}
            value={filter}
            placeholder={t("board_filter_environments")}
            aria-label={t("board_filter_environments")}
            onChange={(event) => setFilter(event.target.value)}
          />
          <div role="listbox" aria-label={t("board_move_to_environment")} className="flex flex-col gap-1">
            {visible.slice(0, shown).map((entry) => {
              const id = requestId(entry.id);
              return (
                <button
                  key={String(entry.id)}
                  type="button"
                  role="option"
                  aria-selected={target === id}
                  className={cn(
                    "truncate rounded px-2 py-1.5 text-left hover:bg-zinc-100 dark:hover:bg-zinc-800",
                    target === id && "bg-brand-50 dark:bg-brand-900",
                  )}
                  title={textOf(entry.name)}
                  onClick={() => {
                    setTarget(id);
                    setParent(null);
                  }}
                >
                  {textOf(entry.name)}
                </button>
              );
            })}
          </div>
          {visible.length > shown && (
            <Button
              variant="link"
              size="sm"
              className="self-start"
              onClick={() => setShown((count) => count + 6)}
            >
              {t("board_load_more")}
            </Button>
          )}
          {target !== null && columns.data && columns.data.length === 0 && (
            <p className="text-zinc-500">{t("environment_without_columns")}</p>
          )}
          {target !== null && columns.data && columns.data.length > 0 && (
            <select
              className={cn(inputClass, "w-full min-w-0 truncate")}
              aria-label={t("board_destination_column")}
              value={column ?? ""}
              onChange={(event) => setColumn({ environment: target, id: requestId(event.target.value) })}
            >
              {columns.data.map((entry) => (
                <option key={String(entry.id)} value={String(entry.id)}>
                  {textOf(entry.name)}
                </option>
              ))}
            </select>
          )}
        </fieldset>
        <fieldset className="flex min-w-0 flex-col gap-2">
          <legend className="mb-1 font-medium">{t("board_move_under_task")}</legend>
          <input
            className={inputClass}
            value={taskSearch}
            placeholder={t("board_search_tasks")}
            aria-label={t("board_search_tasks")}
            onChange={(event) => setTaskSearch(event.target.value)}
          />
          <div
            role="listbox"
            aria-label={t("board_move_under_task")}
            className="flex max-h-40 flex-col gap-1 overflow-y-auto"
          >
            {candidates.map((entry) => {
              const id = requestId(entry.id);
              return (
                <button
                  key={String(entry.id)}
                  type="button"
                  role="option"
                  aria-selected={parent === id}
                  className={cn(
                    "truncate rounded px-2 py-1.5 text-left hover:bg-zinc-100 dark:hover:bg-zinc-800",
                    parent === id && "bg-brand-50 dark:bg-brand-900",
                  )}
                  title={textOf(entry.title) || undefined}
                  onClick={() => {
                    setParent(id);
                    setTarget(null);
                  }}
                >
                  {textOf(entry.title) || t("untitled_task")}
                </button>
              );
            })}
          </div>
        </fieldset>
        <div className="flex justify-end gap-2">
          <Button variant="secondary" onClick={onClose}>
            {t("cancel_text")}
          </Button>
          <Button busy={busy} onClick={() => void submit()}>
            {t("board_move_confirm")}
          </Button>
        </div>
      </div>
    </Dialog>
  );
}
