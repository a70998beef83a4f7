/** `chat` without a chat: goes on to the open chat, else the last one of this enterprise, else an empty page. */
import { MessagesSquare } from "lucide-react";
import { useTranslation } from "react-i18next";
import { Navigate, useParams } from "react-router";
import { loadPositionMemory } from "@/core/frame/layout/positionMemory";
import { useChatStore } from "../store/chatStore";

export function ChatHome() {
  const { t } = useTranslation();
  const { enterprise_id: uuid = "" } = useParams();
  const current = useChatStore((state) => state.currentChat);
  const target = current ? String(current.id) : (loadPositionMemory().lastChatId[uuid] ?? null);
  if (target)
    return (
      <Navigate replace to={`/c/${encodeURIComponent(uuid)}/chat/${encodeURIComponent(target)}/messages`} />
    );
  return (
    <section className="flex h-full flex-1 flex-col items-center justify-center gap-2 p-8 text-center">
      <MessagesSquare aria-hidden="true" size={40} className="text-zinc-400" />
      <h1 className="text-lg font-semibold">{t("chat_text")}</h1>
      <p className="text-sm text-zinc-600 dark:text-zinc-400">{t("chat_page.pick_a_chat")}</p>
    </section>
  );
}
