import { Command } from "cmdk";
import { Check, ChevronsUpDown, Folder } from "lucide-react";
import { Popover as PopoverPrimitive } from "radix-ui";
import { useMemo, useState } from "react";
import { useTranslation } from "react-i18next";
import { cn } from "@/ui/cn";
import { inputClass } from "@/ui/Field";
import { IconBadge } from "../icon/IconPicker";
import type { FolderNode } from "../tree/folders";
import { filterChoices, folderChoices, type FolderChoice } from "./folderChoices";

function ChoiceIcon({ choice }: { choice: FolderChoice | null }) {
  if (!choice) return <Folder size={16} aria-hidden="true" className="shrink-0 text-zinc-500" />;
  if (choice.emoji || choice.color) return <IconBadge emoji={choice.emoji} color={choice.color} size={12} />;
  return <Folder size={16} aria-hidden="true" className="shrink-0 text-zinc-500" />;
}

/** A searchable folder list in a popover; choosing the selected folder again unselects it. */
export function FolderSelect({
  id,
  folders,
  value,
  onChoose,
  disabled,
}: {
  id?: string;
  folders: FolderNode[];
  value: number | null;
  onChoose: (folderId: number) => void;
  disabled?: boolean;
}) {
  const { t } = useTranslation();
  const [open, setOpen] = useState(false);
  const [text, setText] = useState("");
  const choices = useMemo(() => folderChoices(folders), [folders]);
  const shown = useMemo(() => filterChoices(choices, text), [choices, text]);
  const selected = choices.find((choice) => choice.id === value) ?? null;

  return (
    <PopoverPrimitive.Root
      open={open}
      onOpenChange={(next) => {
        setOpen(next);
        if (!next) setText("");
      }}
    >
      <PopoverPrimitive.Trigger asChild>
        <button
          id={id}
          type="button"
          role="combobox"
          aria-expanded={open}
          disabled={disabled}
          className={cn(inputClass, "flex items-center gap-2 text-left disabled:opacity-60")}
        >
          <ChoiceIcon choice={selected} />
          <span className={cn("min-w-0 flex-1 truncate", !selected && "text-zinc-400")}>
            {selected ? selected.path : t("select_a_folder")}
          </span>
          <ChevronsUpDown size={16} aria-hidden="true" className="shrink-0 text-zinc-400" />
        </button>
      </PopoverPrimitive.Trigger>
      <PopoverPrimitive.Portal>
        <PopoverPrimitive.Content
          sideOffset={4}
          align="start"
          className="z-[60] w-[var(--radix-popover-trigger-width)] rounded-lg border border-zinc-200 bg-white p-1 text-sm text-zinc-900 shadow-lg dark:border-zinc-700 dark:bg-zinc-900 dark:text-zinc-100"
        >
          <Command shouldFilter={false} label={t("choose_folder_to_move")}>
            <Command.Input
              value={text}
              onValueChange={setText}
              placeholder={t("search_it")}
              className={cn(inputClass, "mb-1 py-1.5 text-sm")}
            />
            <Command.List className="max-h-56 overflow-y-auto">
              <Command.Empty className="px-2 py-3 text-center text-zinc-500 dark:text-zinc-400">
                {t("no_folders_found")}
              </Command.Empty>
              {shown.map((choice) => (
                <Command.Item
                  key={choice.id}
                  value={String(choice.id)}
                  onSelect={() => {
                    onChoose(choice.id);
                    setOpen(false);
                  }}
                  className="flex cursor-pointer items-center gap-2 rounded-md py-1.5 pr-2 outline-none data-[selected=true]:bg-zinc-100 dark:data-[selected=true]:bg-zinc-800"
                  style={{ paddingLeft: 8 + 12 * choice.depth }}
                >
                  <ChoiceIcon choice={choice} />
                  <span className="min-w-0 flex-1 truncate" title={choice.path}>
                    {choice.name}
                  </span>
                  {choice.id === value && <Check size={14} aria-hidden="true" />}
                </Command.Item>
              ))}
            </Command.List>
          </Command>
        </PopoverPrimitive.Content>
      </PopoverPrimitive.Portal>
    </PopoverPrimitive.Root>
  );
}
