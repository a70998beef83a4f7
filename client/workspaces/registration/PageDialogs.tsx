import { useId, useState, type SyntheticEvent } from "react";
import { useTranslation } from "react-i18next";
import { Button } from "@/ui/Button";
import { cn } from "@/ui/cn";
import { Dialog } from "@/ui/Dialog";
import { FormError, inputClass } from "@/ui/Field";
import { IconBadge, IconPicker } from "../icon/IconPicker";
import { flattenFolders, type FolderNode } from "../tree/folders";
import type { Outcome } from "./pageActions";

export interface FolderValues {
  name: string;
  emoji: string | null;
  color: string | null;
}

/** Creating or editing a folder: its icon (colour or emoji, one clears the other) and its name. */
export function FolderFormDialog({
  title,
  submitLabel,
  initial,
  onSubmit,
  onClose,
  nameLabel,
  placeholder,
}: {
  title: string;
  submitLabel: string;
  initial: FolderValues;
  onSubmit: (values: FolderValues) => Promise<Outcome>;
  onClose: () => void;
  nameLabel: string;
  placeholder: string;
}) {
  const { t } = useTranslation();
  const nameId = useId();
  const [values, setValues] = useState(initial);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const empty = values.name.trim() === "";

  const submit = async (event: SyntheticEvent) => {
    event.preventDefault();
    if (empty || busy) return;
    setBusy(true);
    setError(null);
    const outcome = await onSubmit(values);
    setBusy(false);
    if (outcome.ok) onClose();
    else setError(outcome.message);
  };

  return (
    <Dialog
      open
      onOpenChange={(open) => {
        if (!open && !busy) onClose();
      }}
      title={title}
      closeLabel={t("close_text")}
    >
      <form onSubmit={(event) => void submit(event)} className="flex flex-col gap-4" noValidate>
        <div className="flex flex-col gap-1">
          <label htmlFor={nameId} className="text-sm font-medium">
            {nameLabel}
          </label>
          <div className="flex gap-2">
            <IconPicker
              color={values.color}
              emoji={values.emoji}
              onColor={(color) => setValues((v) => ({ ...v, color, emoji: null }))}
              onEmoji={(emoji) => setValues((v) => ({ ...v, emoji, color: null }))}
              disabled={busy}
            />
            <input
              id={nameId}
              autoFocus
              value={values.name}
              maxLength={255}
              placeholder={placeholder}
              disabled={busy}
              onChange={(event) => setValues((v) => ({ ...v, name: event.target.value }))}
              className={inputClass}
            />
          </div>
        </div>
        <FormError>{error}</FormError>
        <div className="flex justify-end gap-2">
          <Button variant="secondary" onClick={onClose} disabled={busy}>
            {t("cancel_action")}
          </Button>
          <Button type="submit" disabled={empty || busy} busy={busy}>
            {submitLabel}
          </Button>
        </div>
      </form>
    </Dialog>
  );
}

/**
 * Choosing where a folder or an environment goes: the root entry, then the folders (without
 * `excluded` and its sub-folders, where a folder cannot go).
 */
export function MoveDialog({
  title,
  rootLabel,
  folders,
  current,
  excluded,
  onSubmit,
  onClose,
}: {
  title: string;
  rootLabel: string;
  folders: FolderNode[];
  current: number | null;
  excluded?: number;
  onSubmit: (target: number | null) => Promise<Outcome>;
  onClose: () => void;
}) {
  const { t } = useTranslation();
  const group = useId();
  const choices = flattenFolders(folders).filter(
    (entry) =>
      excluded === undefined || (entry.folder.id !== excluded && !entry.ancestors.includes(excluded)),
  );
  const [target, setTarget] = useState<number | null>(current);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);

  const submit = async (event: SyntheticEvent) => {
    event.preventDefault();
    if (busy || target === current) return;
    setBusy(true);
    setError(null);
    const outcome = await onSubmit(target);
    setBusy(false);
    if (outcome.ok) onClose();
    else setError(outcome.message);
  };

  const option = (value: number | null, label: string, depth: number, folder?: FolderNode) => (
    <label
      key={value ?? "root"}
      className={cn(
        "flex cursor-pointer items-center gap-2 rounded-md py-1.5 pr-2 text-sm hover:bg-zinc-100 has-[:focus-visible]:outline-2 has-[:focus-visible]:outline-brand-500 dark:hover:bg-zinc-800",
        target === value && "bg-brand-50 dark:bg-brand-900/40",
      )}
      style={{ paddingLeft: 8 + depth * 12 }}
    >
      <input
        type="radio"
        name={group}
        checked={target === value}
        onChange={() => setTarget(value)}
        className="accent-brand-600"
      />
      {folder && (folder.emoji || folder.color) && (
        <IconBadge emoji={folder.emoji} color={folder.color} size={12} />
      )}
      <span className="truncate">{label}</span>
    </label>
  );

  return (
    <Dialog
      open
      onOpenChange={(open) => {
        if (!open && !busy) onClose();
      }}
      title={title}
      closeLabel={t("close_text")}
    >
      <form onSubmit={(event) => void submit(event)} className="flex flex-col gap-4">
        <fieldset className="flex max-h-72 flex-col gap-0.5 overflow-y-auto" disabled={busy}>
          <legend className="sr-only">{title}</legend>
          {option(null, rootLabel, 0)}
          {choices.map((entry) => option(entry.folder.id, entry.folder.name, entry.depth + 1, entry.folder))}
        </fieldset>
        <FormError>{error}</FormError>
        <div className="flex justify-end gap-2">
          <Button variant="secondary" onClick={onClose} disabled={busy}>
            {t("cancel_action")}
          </Button>
          <Button type="submit" busy={busy} disabled={busy || target === current}>
            {t("move_text")}
          </Button>
        </div>
      </form>
    </Dialog>
  );
}

/** The delete confirmation: it stays open, with the reason, when the deletion fails. */
export function ConfirmDeleteDialog({
  title,
  name,
  onConfirm,
  onClose,
}: {
  title: string;
  name: string;
  /** Resolves with a failure text to keep the dialog open, or null when it may close. */
  onConfirm: () => Promise<string | null>;
  onClose: () => void;
}) {
  const { t } = useTranslation();
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const confirm = async () => {
    setBusy(true);
    setError(null);
    const failure = await onConfirm();
    setBusy(false);
    if (failure === null) onClose();
    else setError(failure);
  };
  return (
    <Dialog
      open
      onOpenChange={(open) => {
        if (!open && !busy) onClose();
      }}
      title={title}
      description={name}
      closeLabel={t("close_text")}
    >
      <div className="flex flex-col gap-4">
        <FormError>{error}</FormError>
        <div className="flex justify-end gap-2">
          <Button variant="secondary" onClick={onClose} disabled={busy}>
            {t("cancel_action")}
          </Button>
          <Button variant="danger" busy={busy} onClick={() => void confirm()}>
            {t("exclude_item")}
          </Button>
        </div>
      </div>
    </Dialog>
  );
}
