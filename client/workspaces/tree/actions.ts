/**
 * What the sidebar tree and the folder page do to folders and environments: each call,
 * its toast and the cache it refreshes.
 */
import { useQueryClient, type QueryClient, type QueryKey } from "@tanstack/react-query";
import type { TFunction } from "i18next";
import { useMemo } from "react";
import { useTranslation } from "react-i18next";
import { toast } from "@/ui/toast";
import { errorMessage, statusOf, toServiceError } from "@/core/api/errors";
import { mainApi } from "@/core/api/instances";
import { settings } from "@/core/settings/settings";
import { emitWindowEvent } from "@/core/shared/events";
import { buildPath } from "@/core/shared/paths";
import { cardApi } from "../api/cardApi";
import { apiPath, id } from "../api/path";
import { isHexColor } from "../icon/colors";
import { isLastEnvironmentRefusal } from "../registration/api";
import { openEnvironmentRegistration } from "../registration/openRegistration";
import {
  folderApi,
  invalidateFolders,
  saveSidebarStyle,
  treeEnvironments,
  writeCachedStyle,
  type FolderTree,
  type MoveItemBody,
  type SidebarStyle,
} from "./folders";

export type DeleteEnvironmentResult = "deleted" | "replacement" | "failed";

/** The web app's address of an environment's board. */
export const environmentLink = (enterpriseUuid: string, environmentUuid: string) =>
  settings.webAppOrigin.replace(/\/+$/, "") +
  buildPath("/c/:e/e/:v/k", { e: enterpriseUuid, v: environmentUuid });

export const folderLink = (enterpriseUuid: string, folderId: number) =>
  settings.webAppOrigin.replace(/\/+$/, "") + buildPath("/c/:e/f/:f", { e: enterpriseUuid, f: folderId });

export async function copyLink(t: TFunction, link: string): Promise<void> {
  try {
    await navigator.clipboard.writeText(link);
    toast.success(t("link_copied_successfully"));
  } catch (error) {
    toast.error(t("error_copying") + (error instanceof Error ? error.message : String(error)));
  }
}

export interface TreeActionsContext {
  client: QueryClient;
  t: TFunction;
  enterpriseId: number;
  treeKey: QueryKey;
}

/** The tree's actions; each resolves true on success (failures are toasted, never thrown). */
export function treeActions({ client, t, enterpriseId, treeKey }: TreeActionsContext) {
  const refresh = () => invalidateFolders(client, enterpriseId);

  return {
    refresh,

    async createSubfolder(parentId: number, name: string, emoji: string | null): Promise<boolean> {
      try {
        await folderApi.create({
          name: name.trim(),
          parent_id: parentId,
          enterprise_id: enterpriseId,
          emoji: emoji ?? "",
        });
        toast.success(t("subfolder_created"));
        return true;
      } catch {
        toast.error(t("error_creating_subfolder"));
        return false;
      } finally {
        await refresh();
      }
    },

    /** Renames and re-icons a folder; an edit never moves it. */
    async editFolder(
      folderId: number,
      values: { name: string; emoji: string | null; color: string | null },
    ): Promise<boolean> {
      try {
        await folderApi.update(folderId, {
          name: values.name.trim(),
          emoji: values.emoji,
          color: isHexColor(values.color) ? values.color : null,
        });
        await refresh();
        toast.success(t("folder_edited_successfully"));
        return true;
      } catch (error) {
        toast.error(errorMessage(error, t("an_unexpected_error_occurred")));
        return false;
      }
    },

    async deleteFolder(folderId: number): Promise<boolean> {
      try {
        await folderApi.remove(folderId);
        toast.success(t("folder_deleted_successfully"));
        // the deleted folder must leave the tree now, not when the tree next goes stale
        await refresh();
        return true;
      } catch (error) {
        toast.error(errorMessage(error, t("an_unexpected_error_occurred")));
        return false;
      }
    },

    async moveFolder(folderId: number, targetId: number | null): Promise<boolean> {
      try {
        await folderApi.moveFolder(folderId, targetId);
        toast.success(t("folder_moved"));
        return true;
      } catch {
        toast.error(t("error_moving_folder"));
        return false;
      } finally {
        await refresh();
      }
    },

    async moveEnvironment(body: MoveItemBody): Promise<boolean> {
      try {
        await folderApi.moveItem(body);
        return true;
      } catch {
        toast.error(t("error_moving_item"));
        return false;
      } finally {
        await refresh();
      }
    },

    /**
     * Writes a new order into the cached tree at once and saves it; a failed save is
     * reported and the tree reloaded, so the order shown is the one kept.
     */
    async saveStyle(style: SidebarStyle): Promise<boolean> {
      await client.cancelQueries({ queryKey: treeKey });
      writeCachedStyle(client, treeKey, style);
      try {
        await saveSidebarStyle(client, treeKey, style);
        return true;
      } catch {
        toast.error(t("sidebar_style_save_failed"));
        await refresh();
        return false;
      }
    },

    async toggleFavorite(environmentId: number): Promise<boolean> {
      // the star flips at once; the server's answer (or a reload after a failure) settles it
      client.setQueryData<FolderTree>(treeKey, (tree) => {
        if (!tree) return tree;
        const on = tree.favorite_environments.some((e) => e.id === environmentId);
        const environment = treeEnvironments(tree).find(
          (entry) => entry.environment.id === environmentId,
        )?.environment;
        return {
          ...tree,
          favorite_environments: on
            ? tree.favorite_environments.filter((e) => e.id !== environmentId)
            : environment
              ? [...tree.favorite_environments, environment]
              : tree.favorite_environments,
        };
      });
      try {
        await cardApi.toggleFavorite(environmentId);
        emitWindowEvent("kvor:favorite-changed");
        return true;
      } catch (error) {
        toast.error(errorMessage(error, t("an_unexpected_error_occurred")));
        return false;
      } finally {
        await client.invalidateQueries({ queryKey: ["folders"] });
      }
    },

    /** Sets an environment's icon: a colour (photo null) or an emoji (colour null). */
    async setEnvironmentIcon(
      environmentId: number,
      icon: { color: string } | { emoji: string },
    ): Promise<boolean> {
      const body =
        "color" in icon
          ? { id: environmentId, color: isHexColor(icon.color) ? icon.color : null, photo: null }
          : { id: environmentId, color: null, photo: icon.emoji };
      if ("color" in icon && body.color === null) return false;
      try {
        await cardApi.environmentColorEmoji(body);
        return true;
      } catch (error) {
        toast.error(errorMessage(error, t("an_unexpected_error_occurred")));
        return false;
      } finally {
        await refresh();
      }
    },

    /**
     * Deletes an environment. Refused as the enterprise's last active environment (the
     * server's own code), the registration dialog opens to create its replacement; any
     * other refusal shows the server's message.
     */
    async deleteEnvironment(environmentId: number): Promise<DeleteEnvironmentResult> {
      try {
        await mainApi.delete(apiPath`/environment/${id(environmentId)}`);
      } catch (error) {
        if (isLastEnvironmentRefusal(error)) {
          openEnvironmentRegistration({ mode: "replace", oldEnvironmentId: environmentId, folderId: null });
          return "replacement";
        }
        const failure = toServiceError(error);
        toast.error(
          statusOf(error) === 403 && failure.message !== "Erro desconhecido"
            ? failure.message
            : t("an_unexpected_error_occurred"),
        );
        return "failed";
      }
      toast.success(t("environment_deleted_successfully"));
      await Promise.all([
        refresh(),
        client.invalidateQueries({ queryKey: ["environments", String(enterpriseId)] }),
      ]);
      return "deleted";
    },
  };
}

export type TreeActions = ReturnType<typeof treeActions>;

export function useTreeActions(enterpriseId: number, treeKey: QueryKey): TreeActions {
  const client = useQueryClient();
  const { t } = useTranslation();
  const keyText = JSON.stringify(treeKey);
  // eslint-disable-next-line react-hooks/exhaustive-deps -- the key is compared by its text
  return useMemo(() => treeActions({ client, t, enterpriseId, treeKey }), [client, t, enterpriseId, keyText]);
}
