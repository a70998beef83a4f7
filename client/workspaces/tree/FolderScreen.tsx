import { useQuery, useQueryClient } from "@tanstack/react-query";
import { Folder, MoreHorizontal, Search } from "lucide-react";
import { useMemo, useState } from "react";
import { useTranslation } from "react-i18next";
import { useParams } from "react-router";
import { useAuth } from "@/core/auth/AuthProvider";
import { useEnterpriseContext } from "@/core/context/EnterpriseProvider";
import { useEnvironmentContext } from "@/core/context/EnvironmentProvider";
import { normaliseEnvironment } from "@/core/context/model";
import { useRole } from "@/core/context/queries";
import { loadLayoutMemory } from "@/core/frame/layout/layoutMemory";
import { navigateTo } from "@/core/frame/layout/locationStore";
import { buildPath } from "@/core/shared/paths";
import { Button } from "@/ui/Button";
import { cn } from "@/ui/cn";
import { Skeleton } from "@/ui/Feedback";
import { inputClass } from "@/ui/Field";
import { Menu } from "@/ui/Overlays";
import { iconEmoji } from "../icon/colors";
import { IconBadge, IconPicker } from "../icon/IconPicker";
import { copyLink, folderLink, useTreeActions } from "./actions";
import {
  findFolder,
  folderApi,
  folderByIdKey,
  foldersQuery,
  normaliseFolder,
  useFolders,
  type FolderNode,
} from "./folders";
import { targetView } from "./model";
import { TreeDialogs, type TreeDialog } from "./TreeDialogs";
import { NameText } from "@/ui/NameText";

/** Lower case without accents, so that "Reunião" and "reuniao" match. */
const foldText = (text: string) =>
  text
    .normalize("NFD")
    .replace(/\p{M}+/gu, "")
    .toLowerCase();

/** The folder of a `GET /folder/<id>` answer (`folder`, `data` or the body), or null. */
function folderOfAnswer(answer: unknown): FolderNode | null {
  if (!answer || typeof answer !== "object") return null;
  const record = answer as Record<string, unknown>;
  return normaliseFolder(record.folder ?? record.data ?? record);
}

/**
 * The folder page: the folder's icon and name, a search over its environments, one card
 * per environment and its sub-folders; the menu edits, copies the link or deletes it.
 */
export function FolderScreen() {
  const { t } = useTranslation();
  const params = useParams();
  const client = useQueryClient();
  const { user } = useAuth();
  const { enterprise } = useEnterpriseContext();
  const { handleEnvironmentChange } = useEnvironmentContext();
  const role = useRole(enterprise?.id);
  const canManage = role.isStaff;
  const tree = useFolders();
  const actions = useTreeActions(tree.enterpriseId, tree.key);
  const [dialog, setDialog] = useState<TreeDialog | null>(null);
  const [search, setSearch] = useState("");
  const uuid = enterprise?.uuid ?? params.enterprise_id ?? "";
  const folderId = Number(params.folder_id);
  const valid = Number.isInteger(folderId) && folderId > 0;
  const enterpriseId = tree.enterpriseId;
  const userId = user?.id ?? 0;

  const query = useQuery({
    queryKey: folderByIdKey(enterpriseId, userId, folderId),
    enabled: valid && enterpriseId > 0 && userId > 0,
    staleTime: 60_000,
    queryFn: async (): Promise<FolderNode | null> => {
      try {
        const folder = folderOfAnswer(await folderApi.folder(folderId, enterpriseId, userId));
        if (folder) return folder;
      } catch {
        // the tree below is the fallback
      }
      return findFolder(await client.query(foldersQuery(enterpriseId, userId)), folderId);
    },
  });
  // the tree is fresher than the folder answer after a change made here or in the sidebar
  const folder = (tree.data && findFolder(tree.data, folderId)) ?? query.data ?? null;

  const environments = useMemo(() => {
    const words = foldText(search.trim());
    const list = folder?.environments ?? [];
    return words ? list.filter((environment) => foldText(environment.name).includes(words)) : list;
  }, [folder, search]);

  if (!valid || (!folder && !query.isPending)) {
    return (
      <div className="flex flex-1 flex-col items-center justify-center gap-2 p-8 text-zinc-500 dark:text-zinc-400">
        <Folder size={32} aria-hidden="true" />
        <p>{t("folder_not_found")}</p>
      </div>
    );
  }
  if (!folder) {
    return (
      <div role="status" className="flex flex-col gap-3 p-6" aria-busy="true" aria-label={t("loading_text")}>
        <Skeleton className="h-8 w-64" />
        <Skeleton className="h-10 w-full max-w-md" />
        <Skeleton className="h-24 w-full" />
      </div>
    );
  }

  const openEnvironment = (environment: FolderNode["environments"][number]) => {
    const view = targetView(loadLayoutMemory(userId, enterpriseId), environment.uuid);
    const next = normaliseEnvironment({ ...environment, folder_id: folder.id }, [
      { id: folder.id, name: folder.name, type: "FOLDER" },
    ]);
    if (next) handleEnvironmentChange(next);
    navigateTo(buildPath(`/c/:e/e/:v/${view}`, { e: uuid, v: environment.uuid }));
  };
  const saveIcon = (values: { emoji: string | null; color: string | null }) =>
    void actions.editFolder(folder.id, { name: folder.name, ...values });

  return (
    <div className="mx-auto flex w-full max-w-5xl flex-col gap-5 p-6" data-testid="folder-screen">
      <header className="flex items-center gap-3">
        {canManage ? (
          <IconPicker
            color={folder.color}
            emoji={folder.emoji}
            label={t("folder_icons")}
            onColor={(color) => saveIcon({ color, emoji: null })}
            onEmoji={(emoji) => saveIcon({ emoji, color: null })}
          />
        ) : (
          <span className="inline-flex h-10 w-10 items-center justify-center" aria-hidden="true">
            {iconEmoji(folder.emoji) ? (
              <IconBadge emoji={folder.emoji} color={null} size={28} />
            ) : (
              <Folder size={24} />
            )}
          </span>
        )}
        <NameText as="h1" name={folder.name} className="flex-1 text-2xl font-semibold" />
        <Menu
          label={t("folder_options", { name: folder.name })}
          items={[
            ...(canManage
              ? [{ label: t("edit_folder"), onSelect: () => setDialog({ kind: "edit-folder", folder }) }]
              : []),
            { label: t("copy_link"), onSelect: () => void copyLink(t, folderLink(uuid, folder.id)) },
            ...(canManage
              ? [
                  {
                    label: t("exclude_item"),
                    danger: true,
                    onSelect: () => setDialog({ kind: "delete-folder", folder }),
                  },
                ]
              : []),
          ]}
          trigger={
            <Button variant="ghost" size="sm" aria-label={t("folder_options", { name: folder.name })}>
              <MoreHorizontal size={18} aria-hidden="true" />
            </Button>
          }
        />
      </header>
      <div className="relative max-w-md">
        <Search
          size={16}
          aria-hidden="true"
          className="pointer-events-none absolute top-1/2 left-3 -translate-y-1/2 text-zinc-400"
        />
        <input
          type="search"
          aria-label={t("search_environments_in_folder")}
          placeholder={t("search_environments_in_folder")}
          value={search}
          onChange={(event) => setSearch(event.target.value)}
          className={cn(inputClass, "pl-9")}
        />
      </div>
      {environments.length === 0 ? (
        <p className="text-sm text-zinc-500 dark:text-zinc-400">
          {search.trim() ? t("no_environment_found") : t("folder_empty")}
        </p>
      ) : (
        <ul className="grid grid-cols-[repeat(auto-fill,minmax(14rem,1fr))] gap-3">
          {environments.map((environment) => (
            <li
              key={environment.id}
              className="flex flex-col gap-3 rounded-lg border border-zinc-200 bg-white p-4 dark:border-zinc-800 dark:bg-zinc-900"
            >
              <div className="flex items-center gap-2">
                <IconBadge
                  color={environment.color}
                  emoji={environment.photo}
                  initial={environment.name}
                  size={20}
                />
                <NameText name={environment.name} className="flex-1 font-medium" />
              </div>
              <Button variant="secondary" size="sm" onClick={() => openEnvironment(environment)}>
                {t("access_environment")}
              </Button>
            </li>
          ))}
        </ul>
      )}
      {folder.children.length > 0 ? (
        <section aria-labelledby="folder-subfolders" className="flex flex-col gap-2">
          <h2 id="folder-subfolders" className="text-sm font-medium text-zinc-500 dark:text-zinc-400">
            {t("subfolders_text")}
          </h2>
          <ul className="flex flex-wrap gap-2">
            {folder.children.map((child) => (
              <li key={child.id} className="min-w-0 max-w-full">
                <Button
                  variant="secondary"
                  size="sm"
                  onClick={() => navigateTo(buildPath("/c/:e/f/:f", { e: uuid, f: child.id }))}
                >
                  {iconEmoji(child.emoji) ? (
                    <IconBadge emoji={child.emoji} color={null} size={16} />
                  ) : (
                    <Folder size={14} aria-hidden="true" />
                  )}
                  <NameText name={child.name} className="max-w-[16rem]" />
                </Button>
              </li>
            ))}
          </ul>
        </section>
      ) : null}
      <TreeDialogs
        dialog={dialog}
        onClose={() => setDialog(null)}
        actions={actions}
        folders={tree.data?.folders ?? []}
        onFolderDeleted={() => {
          client.removeQueries({ queryKey: folderByIdKey(enterpriseId, userId, folderId) });
          navigateTo(buildPath("/c/:e", { e: uuid }));
        }}
      />
    </div>
  );
}
