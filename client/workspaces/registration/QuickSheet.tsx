import { useQueryClient } from "@tanstack/react-query";
import { Plus, Trash2, X } from "lucide-react";
import { Dialog as DialogPrimitive } from "radix-ui";
import { useId, useState, type SyntheticEvent } from "react";
import { useTranslation } from "react-i18next";
import { toast } from "@/ui/toast";
import { Button } from "@/ui/Button";
import { FormError, inputClass } from "@/ui/Field";
import { ColumnNameInput } from "./ColumnNameInput";
import { invalidateFolders } from "../tree/folders";
import { failureText, registrationApi } from "./api";
import {
  CreationError,
  NOTHING_CREATED,
  runCreation,
  type ColumnDraft,
  type CreationState,
} from "./creation";
import { columnKey, sheetColumns, sheetDraft } from "./dialogState";

export interface QuickSheetProps {
  open: boolean;
  onOpenChange: (open: boolean) => void;
  enterpriseId: number;
  userId: number;
}

/**
 * The environments page's quick creation sheet. Mounted only while open, so closing it
 * (cancel, Escape or a save) starts the next opening from the default name and columns.
 */
export function QuickSheet({ open, onOpenChange, enterpriseId, userId }: QuickSheetProps) {
  return (
    <DialogPrimitive.Root open={open} onOpenChange={onOpenChange}>
      <DialogPrimitive.Portal>
        <DialogPrimitive.Overlay className="fixed inset-0 z-40 bg-black/40" />
        <DialogPrimitive.Content
          className="fixed inset-y-0 right-0 z-50 flex w-[min(28rem,100vw)] flex-col overflow-y-auto border-l border-zinc-200 bg-white p-6 text-zinc-900 shadow-xl focus:outline-none dark:border-zinc-800 dark:bg-zinc-900 dark:text-zinc-100"
          data-testid="quick-sheet"
          onOpenAutoFocus={(event) => {
            // the name field, not the close button that comes first
            const field =
              event.currentTarget instanceof HTMLElement ? event.currentTarget.querySelector("input") : null;
            if (field) {
              event.preventDefault();
              field.focus();
            }
          }}
        >
          {open && (
            <SheetForm enterpriseId={enterpriseId} userId={userId} onClose={() => onOpenChange(false)} />
          )}
        </DialogPrimitive.Content>
      </DialogPrimitive.Portal>
    </DialogPrimitive.Root>
  );
}

function SheetForm({
  enterpriseId,
  userId,
  onClose,
}: {
  enterpriseId: number;
  userId: number;
  onClose: () => void;
}) {
  const { t } = useTranslation();
  const client = useQueryClient();
  const nameId = useId();
  const columnsId = useId();
  const [name, setName] = useState("");
  const [columns, setColumns] = useState<ColumnDraft[]>(sheetColumns);
  const [saving, setSaving] = useState(false);
  const [failure, setFailure] = useState<string | null>(null);
  const [showBlank, setShowBlank] = useState(false);
  // what a failed save already created, so that saving again never creates it twice
  const [creation, setCreation] = useState<CreationState>(NOTHING_CREATED);
  const locked = creation.environment !== null;
  const blank = columns.filter((column) => column.name.trim() === "").map((column) => column.key);

  const refreshLists = () =>
    Promise.all([
      invalidateFolders(client, enterpriseId),
      client.invalidateQueries({ queryKey: ["environments", String(enterpriseId)] }),
    ]);

  const close = () => {
    if (saving) return;
    // an environment created before a failed column must show up in the lists
    if (creation.environment) void refreshLists();
    onClose();
  };

  const submit = async (event: SyntheticEvent) => {
    event.preventDefault();
    if (saving) return;
    if (blank.length > 0) {
      setShowBlank(true);
      return;
    }
    setSaving(true);
    setFailure(null);
    try {
      const done = await runCreation(
        sheetDraft(name, columns),
        { userId, enterpriseId },
        registrationApi,
        creation,
      );
      setCreation(done);
      toast.success(t("new_database_created_successfully"));
      await refreshLists();
      setSaving(false);
      onClose();
    } catch (error) {
      console.error("quick environment creation failed", error);
      const failed = error instanceof CreationError ? error : null;
      const reached = failed?.state ?? creation;
      setCreation(reached);
      const reason = failureText(failed?.cause ?? error, t("an_unexpected_error_occurred"));
      const message =
        failed?.step.kind === "column"
          ? t("registration_column_failed", { name: failed.step.name, reason })
          : reason;
      setFailure(reached.environment ? `${t("registration_partial_failure")} ${message}` : message);
      setSaving(false);
    }
  };

  const setColumnName = (key: string, value: string) =>
    setColumns((list) => list.map((column) => (column.key === key ? { ...column, name: value } : column)));

  return (
    <form
      onSubmit={(event) => void submit(event)}
      noValidate
      className="flex flex-1 flex-col gap-5"
      aria-busy={saving}
    >
      <div className="flex items-start justify-between gap-2">
        <DialogPrimitive.Title className="text-lg font-semibold">
          {t("register_environment")}
        </DialogPrimitive.Title>
        <DialogPrimitive.Close
          aria-label={t("close_text")}
          disabled={saving}
          onClick={(event) => {
            event.preventDefault();
            close();
          }}
          className="rounded-md p-1 text-zinc-500 hover:bg-zinc-100 focus-visible:outline-2 focus-visible:outline-brand-500 dark:hover:bg-zinc-800"
        >
          <X size={18} aria-hidden="true" />
        </DialogPrimitive.Close>
      </div>
      <DialogPrimitive.Description className="sr-only">
        {t("register_environment")}
      </DialogPrimitive.Description>

      <div className="flex flex-col gap-1">
        <label htmlFor={nameId} className="text-sm font-medium">
          {t("environment_name")}
        </label>
        <input
          id={nameId}
          value={name}
          onChange={(event) => setName(event.target.value)}
          placeholder={t("enter_environment_name")}
          maxLength={120}
          disabled={saving || locked}
          className={inputClass}
        />
      </div>

      <section aria-labelledby={columnsId} className="flex flex-col gap-2">
        <div className="flex items-center justify-between gap-2">
          <h3 id={columnsId} className="text-sm font-medium">
            {t("columns_text")}
          </h3>
          <Button
            variant="ghost"
            size="sm"
            aria-label={t("add_column")}
            title={t("add_column")}
            disabled={saving}
            onClick={() =>
              setColumns((list) => [...list, { key: columnKey(), name: "", color: "#000", emoji: null }])
            }
            className="px-2"
          >
            <Plus size={16} aria-hidden="true" />
          </Button>
        </div>
        {columns.length === 0 && (
          <p className="text-sm text-zinc-500 dark:text-zinc-400">{t("no_columns_yet")}</p>
        )}
        <ol className="flex flex-col gap-2">
          {columns.map((column, index) => {
            // columns already created by a failed save stay as they are
            const fixed = saving || (locked && index < creation.columnsDone);
            const label = t("column_n", { n: index + 1 });
            const invalid = showBlank && blank.includes(column.key);
            return (
              <li key={column.key} className="flex items-start gap-2">
                <span
                  aria-hidden="true"
                  className="mt-3 h-2.5 w-2.5 shrink-0 rounded-full"
                  style={{ backgroundColor: column.color }}
                />
                <ColumnNameInput
                  label={label}
                  value={column.name}
                  onChange={(value) => setColumnName(column.key, value)}
                  disabled={fixed}
                  invalid={invalid}
                />
                <Button
                  variant="ghost"
                  size="sm"
                  className="mt-0.5 px-1.5 text-red-600 dark:text-red-400"
                  aria-label={t("remove_column", { name: column.name || label })}
                  disabled={fixed}
                  onClick={() => setColumns((list) => list.filter((c) => c.key !== column.key))}
                >
                  <Trash2 size={14} aria-hidden="true" />
                </Button>
              </li>
            );
          })}
        </ol>
      </section>

      <FormError>{failure}</FormError>

      <div className="mt-auto flex justify-end gap-2 pt-2">
        <Button variant="secondary" onClick={close} disabled={saving}>
          {t("cancel_action")}
        </Button>
        <Button type="submit" disabled={saving} busy={saving}>
          {saving && (
            <span
              aria-hidden="true"
              className="h-4 w-4 animate-spin rounded-full border-2 border-white border-t-transparent"
            />
          )}
          {saving ? t("saving_text") : t("save_text")}
        </Button>
      </div>
    </form>
  );
}
