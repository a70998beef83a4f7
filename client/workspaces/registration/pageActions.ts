/**
 * The environments page's changes to folders and environments. Each resolves with an outcome
 * instead of throwing, so the dialogs decide whether to close; the lists are refreshed after
 * every change.
 */
import type { QueryClient } from "@tanstack/react-query";
import { errorMessage, statusOf } from "@/core/api/errors";
import { isHexColor } from "../icon/colors";
import { folderApi, invalidateFolders } from "../tree/folders";
import { isLastEnvironmentRefusal, registrationApi } from "./api";

export type Outcome = { ok: true } | { ok: false; message: string };

export type DeleteOutcome =
  { kind: "deleted" } | { kind: "replacement" } | { kind: "failed"; message: string };

export interface PageActionsContext {
  client: QueryClient;
  enterpriseId: number;
  /** The text for a failure without a message of its own. */
  fallback: string;
}

export function pageActions({ client, enterpriseId, fallback }: PageActionsContext) {
  const refreshFolders = () => invalidateFolders(client, enterpriseId);
  const refreshAll = () =>
    Promise.all([
      refreshFolders(),
      client.invalidateQueries({ queryKey: ["environments", String(enterpriseId)] }),
    ]);
  const failed = (error: unknown): Outcome => ({ ok: false, message: errorMessage(error, fallback) });
  const color = (value: string | null) => (isHexColor(value) ? value : null);

  return {
    /** A folder at the root or inside `parentId`; the tree is reloaded before this resolves. */
    async createFolder(values: {
      name: string;
      emoji: string | null;
      color: string | null;
      parentId: number | null;
    }): Promise<Outcome> {
      try {
        await registrationApi.createFolder({
          name: values.name.trim(),
          parent_id: values.parentId,
          enterprise_id: enterpriseId,
          emoji: values.emoji ?? "",
          color: values.emoji ? null : color(values.color),
        });
        await refreshFolders();
        return { ok: true };
      } catch (error) {
        return failed(error);
      }
    },

    /** Renames and re-icons a folder; an edit never moves it out of its parent. */
    async editFolder(
      folderId: number,
      values: { name: string; emoji: string | null; color: string | null },
    ): Promise<Outcome> {
      try {
        await folderApi.update(folderId, {
          name: values.name.trim(),
          emoji: values.emoji,
          color: values.emoji ? null : color(values.color),
        });
        await refreshFolders();
        return { ok: true };
      } catch (error) {
        return failed(error);
      }
    },

    async deleteFolder(folderId: number): Promise<Outcome> {
      try {
        await folderApi.remove(folderId);
        await refreshFolders();
        return { ok: true };
      } catch (error) {
        return failed(error);
      }
    },

    /** Moves a folder under `targetId` (null: the root); the tree is reloaded before this resolves. */
    async moveFolder(folderId: number, targetId: number | null): Promise<Outcome> {
      try {
        await folderApi.moveFolder(folderId, targetId);
        await refreshFolders();
        return { ok: true };
      } catch (error) {
        return failed(error);
      }
    },

    /** Moves an environment to the end of a folder (null: the root); the tree is reloaded either way. */
    async moveEnvironment(
      environmentId: number,
      targetId: number | null,
      position: number,
    ): Promise<Outcome> {
      try {
        await folderApi.moveItem({
          item_type: "environment",
          item_id: environmentId,
          target_folder_id: targetId,
          position,
        });
        return { ok: true };
      } catch (error) {
        return failed(error);
      } finally {
        await refreshFolders();
      }
    },

    /**
     * Deletes an environment. The server's last-environment refusal asks for a replacement;
     * any other refusal (another 403 included) is a failure with the server's message.
     */
    async deleteEnvironment(environmentId: number): Promise<DeleteOutcome> {
      try {
        await registrationApi.deleteEnvironment(environmentId);
      } catch (error) {
        if (isLastEnvironmentRefusal(error)) return { kind: "replacement" };
        const message = errorMessage(error, fallback);
        return { kind: "failed", message: statusOf(error) === null ? fallback : message };
      }
      await refreshAll();
      return { kind: "deleted" };
    },
  };
}

export type PageActions = ReturnType<typeof pageActions>;
