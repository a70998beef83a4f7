import { useState, type SyntheticEvent } from "react";
import { useTranslation } from "react-i18next";
import { Button } from "@/ui/Button";
import { cn } from "@/ui/cn";
import { Dialog } from "@/ui/Dialog";
import { inputClass } from "@/ui/Field";
import { IconPicker } from "../icon/IconPicker";
import { flattenFolders, type FolderNode, type TreeEnvironment } from "./folders";
import type { TreeActions } from "./actions";

/** The dialog open over the tree, if any. */
export type TreeDialog =
  | { kind: "subfolder"; parent: FolderNode }
  | { kind: "edit-folder"; folder: FolderNode }
  | { kind: "move-folder"; folder: FolderNode }
  | { kind: "delete-folder"; folder: FolderNode }
  | { kind: "delete-environment"; environment: TreeEnvironment };

interface Props {
  dialog: TreeDialog | null;
  onClose: () => void;
  actions: TreeActions;
  folders: FolderNode[];
  /** After a folder was deleted (the folder page leaves it). */
  onFolderDeleted?: (folderId: number) => void;
  /** After a sub-folder was created (the tree opens its parent to show it). */
  onSubfolderCreated?: (parent: FolderNode) => void;
  onEnvironmentDeleted?: (environment: TreeEnvironment) => void;
}

/** The folder and environment dialogs of the tree and the folder page. */
export function TreeDialogs({
  dialog,
  onClose,
  actions,
  folders,
  onFolderDeleted,
  onEnvironmentDeleted,
  onSubfolderCreated,
}: Props) {
  const { t } = useTranslation();
  const open = dialog !== null;
  const close = (next: boolean) => {
    if (!next) onClose();
  };
  if (!dialog) return null;
  switch (dialog.kind) {
    case "subfolder":
      return (
        <FolderForm
          key={`sub-${dialog.parent.id}`}
          open={open}
          onOpenChange={close}
          title={t("new_subfolder_in", { name: dialog.parent.name })}
          submitLabel={t("create_action")}
          initial={{ name: "", emoji: null, color: null }}
          onSubmit={async (values) => {
            const done = await actions.createSubfolder(dialog.parent.id, values.name, values.emoji);
            if (!done) return;
            onClose();
            onSubfolderCreated?.(dialog.parent);
          }}
        />
      );
    case "edit-folder":
      return (
        <FolderForm
          key={`edit-${dialog.folder.id}`}
          open={open}
          onOpenChange={close}
          title={t("edit_folder")}
          submitLabel={t("save_text")}
          initial={{ name: dialog.folder.name, emoji: dialog.folder.emoji, color: dialog.folder.color }}
          onSubmit={async (values) => {
            if (await actions.editFolder(dialog.folder.id, values)) onClose();
          }}
        />
      );
    case "move-folder":
      return (
        <MoveFolderForm
          key={`move-${dialog.folder.id}`}
          folder={dialog.folder}
          folders={folders}
          onOpenChange={close}
          onSubmit={async (targetId) => {
            if (await actions.moveFolder(dialog.folder.id, targetId)) onClose();
          }}
        />
      );
    case "delete-folder":
      return (
        <ConfirmDelete
          title={t("do_you_want_to_delete_the_folder")}
          name={dialog.folder.name}
          onOpenChange={close}
          onConfirm={async () => {
            if (await actions.deleteFolder(dialog.folder.id)) {
              onClose();
              onFolderDeleted?.(dialog.folder.id);
            }
          }}
        />
      );
    case "delete-environment":
      return (
        <ConfirmDelete
          title={t("do_you_really_want_to_delete_the_environment")}
          name={dialog.environment.name}
          onOpenChange={close}
          onConfirm={async () => {
            const result = await actions.deleteEnvironment(dialog.environment.id);
            if (result !== "failed") onClose();
            if (result === "deleted") onEnvironmentDeleted?.(dialog.environment);
          }}
        />
      );
  }
}

interface FolderValues {
  name: string;
  emoji: string | null;
  color: string | null;
}

function FolderForm({
  open,
  onOpenChange,
  title,
  submitLabel,
  initial,
  onSubmit,
}: {
  open: boolean;
  onOpenChange: (open: boolean) => void;
  title: string;
  submitLabel: string;
  initial: FolderValues;
  onSubmit: (values: FolderValues) => Promise<void>;
}) {
  const { t } = useTranslation();
  const [values, setValues] = useState(initial);
  const [busy, setBusy] = useState(false);
  const empty = values.name.trim() === "";
  const submit = async (event: SyntheticEvent) => {
    event.preventDefault();
    if (empty || busy) return;
    setBusy(true);
    try {
      await onSubmit(values);
    } finally {
      setBusy(false);
    }
  };
  return (
    <Dialog open={open} onOpenChange={onOpenChange} title={title} closeLabel={t("close_text")}>
      <form onSubmit={(event) => void submit(event)} className="flex flex-col gap-4">
        <label className="flex flex-col gap-1 text-sm font-medium" htmlFor="tree-folder-name">
          {t("name_text")}
        </label>
        <div className="-mt-3 flex gap-2">
          <IconPicker
            color={values.color}
            emoji={values.emoji}
            onColor={(color) => setValues((v) => ({ ...v, color, emoji: null }))}
            onEmoji={(emoji) => setValues((v) => ({ ...v, emoji, color: null }))}
          />
          <input
            id="tree-folder-name"
            autoFocus
            className={inputClass}
            value={values.name}
            maxLength={120}
            placeholder={t("folder_name_placeholder")}
            onChange={(event) => setValues((v) => ({ ...v, name: event.target.value }))}
          />
        </div>
        <div className="flex justify-end gap-2">
          <Button type="button" variant="secondary" onClick={() => onOpenChange(false)}>
            {t("cancel_action")}
          </Button>
          <Button type="submit" disabled={empty} busy={busy}>
            {submitLabel}
          </Button>
        </div>
      </form>
    </Dialog>
  );
}

function MoveFolderForm({
  folder,
  folders,
  onOpenChange,
  onSubmit,
}: {
  folder: FolderNode;
  folders: FolderNode[];
  onOpenChange: (open: boolean) => void;
  onSubmit: (targetId: number | null) => Promise<void>;
}) {
  const { t } = useTranslation();
  // the folder cannot go into itself or one of its own sub-folders
  const choices = flattenFolders(folders).filter(
    (entry) => entry.folder.id !== folder.id && !entry.ancestors.includes(folder.id),
  );
  const [target, setTarget] = useState<number | null>(folder.parent_id);
  const [busy, setBusy] = useState(false);
  const option = (value: number | null, label: string, depth: number) => (
    <label
      key={value ?? "root"}
      className={cn(
        "flex cursor-pointer items-center gap-2 rounded-md px-2 py-1.5 text-sm hover:bg-zinc-100 dark:hover:bg-zinc-800",
      )}
      style={{ paddingLeft: 8 + depth * 12 }}
    >
      <input
        type="radio"
        name="move-folder-target"
        checked={target === value}
        onChange={() => setTarget(value)}
        className="accent-brand-600"
      />
      <span className="truncate">{label}</span>
    </label>
  );
  return (
    <Dialog open onOpenChange={onOpenChange} title={t("move_folder_title")} closeLabel={t("close_text")}>
      <form
        className="flex flex-col gap-4"
        onSubmit={(event) => {
          event.preventDefault();
          setBusy(true);
          void onSubmit(target).finally(() => setBusy(false));
        }}
      >
        <fieldset className="flex max-h-72 flex-col overflow-y-auto">
          <legend className="sr-only">{t("move_folder_title")}</legend>
          {option(null, t("move_folder_root"), 0)}
          {choices.map((entry) => option(entry.folder.id, entry.folder.name, entry.depth + 1))}
        </fieldset>
        <div className="flex justify-end gap-2">
          <Button type="button" variant="secondary" onClick={() => onOpenChange(false)}>
            {t("cancel_action")}
          </Button>
          <Button type="submit" busy={busy} disabled={target === folder.parent_id}>
            {t("move_action")}
          </Button>
        </div>
      </form>
    </Dialog>
  );
}

function ConfirmDelete({
  title,
  name,
  onOpenChange,
  onConfirm,
}: {
  title: string;
  name: string;
  onOpenChange: (open: boolean) => void;
  onConfirm: () => Promise<void>;
}) {
  const { t } = useTranslation();
  const [busy, setBusy] = useState(false);
  return (
    <Dialog open onOpenChange={onOpenChange} title={title} description={name} closeLabel={t("close_text")}>
      <div className="flex justify-end gap-2">
        <Button type="button" variant="secondary" onClick={() => onOpenChange(false)}>
          {t("cancel_action")}
        </Button>
        <Button
          type="button"
          variant="danger"
          busy={busy}
          onClick={() => {
            setBusy(true);
            void onConfirm().finally(() => setBusy(false));
          }}
        >
          {t("exclude_item")}
        </Button>
      </div>
    </Dialog>
  );
}
