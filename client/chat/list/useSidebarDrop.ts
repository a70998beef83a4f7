/**
 * Drag and drop in the chat sidebar: a snapshot of the sections when a drag starts, the drop
 * resolved into a new section order (and a favourite flip when the chat crossed into or out of
 * favourites), applied at once to the store and the cached list, then saved on the server.
 */
import type { DragEndEvent, DragStartEvent } from "@dnd-kit/core";
import { useQueryClient } from "@tanstack/react-query";
import { useCallback, useRef, useState } from "react";
import { useTranslation } from "react-i18next";
import { toast } from "@/ui/toast";
import { chatApi } from "../api/chatApi";
import type { Chat, ChatList } from "../model/records";
import { chatStore } from "../store/chatStore";
import { chatKeys } from "./queries";
import { planDrop, withFavorite, withSectionOrder, type DropTarget } from "./reorder";
import { SECTION_IDS, sectionOf, type SectionId } from "./sections";

export const FAVORITES_DROPZONE = "favorites-dropzone";
export const sectionDropId = (section: SectionId) => `section:${section}`;

type Snapshot = Record<SectionId, string[]>;

export function useSidebarDrop(enterpriseId: number | undefined, sections: Record<SectionId, Chat[]>) {
  const { t } = useTranslation();
  const client = useQueryClient();
  const snapshot = useRef<Snapshot | null>(null);
  const [dragged, setDragged] = useState<Chat | null>(null);

  const find = useCallback(
    (id: string) => {
      for (const section of SECTION_IDS) {
        const found = sections[section].find((chat) => String(chat.id) === id);
        if (found) return found;
      }
      return undefined;
    },
    [sections],
  );

  const onDragStart = useCallback(
    ({ active }: DragStartEvent) => {
      const ids = {} as Snapshot;
      for (const section of SECTION_IDS) ids[section] = sections[section].map((chat) => String(chat.id));
      snapshot.current = ids;
      setDragged(find(String(active.id)) ?? null);
    },
    [sections, find],
  );

  const onDragCancel = useCallback(() => {
    snapshot.current = null;
    setDragged(null);
  }, []);

  const onDragEnd = useCallback(
    ({ active, over }: DragEndEvent) => {
      const before = snapshot.current;
      snapshot.current = null;
      setDragged(null);
      const chat = find(String(active.id));
      if (!before || !over || !chat || enterpriseId === undefined) return;
      const overId = String(over.id);
      let target: DropTarget;
      if (overId === FAVORITES_DROPZONE) target = { section: "favorites", overId: null, after: true };
      else if (overId.startsWith("section:"))
        target = { section: overId.slice(8) as SectionId, overId: null, after: true };
      else {
        const onto = find(overId);
        if (!onto) return;
        const moving = active.rect.current.translated ?? active.rect.current.initial;
        const centre = (rect: { top: number; height: number }) => rect.top + rect.height / 2;
        target = {
          section: sectionOf(onto),
          overId,
          after: moving ? centre(moving) > centre(over.rect) : false,
        };
      }
      const plan = planDrop(before, chat, target);
      if (!plan) return;

      const key = chatKeys.list(enterpriseId);
      const favorite = !chat.is_favorite;
      const apply = (isFavorite: boolean) =>
        client.setQueryData<ChatList>(key, (list) => (list ? withFavorite(list, chat, isFavorite) : list));
      if (plan.toggleFavorite) {
        chatStore.setChatFavorite(chat.id, favorite);
        apply(favorite);
        chatApi.toggleFavorite(chat.id).catch(() => {
          chatStore.setChatFavorite(chat.id, !favorite);
          apply(!favorite);
        });
      }
      // The new order shows at once and stays even if saving fails, until the list is fetched again.
      const style = withSectionOrder(
        client.getQueryData<ChatList>(key)?.chats_style,
        plan.section,
        plan.order,
      );
      client.setQueryData<ChatList>(key, (list) => (list ? { ...list, chats_style: style } : list));
      chatApi.updateChatsStyle(style).catch(() => toast.error(t("chat_page.sidebar.reorder_error")));
    },
    [client, enterpriseId, find, t],
  );

  return { dragged, onDragStart, onDragEnd, onDragCancel };
}
