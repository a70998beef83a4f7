/**
 * The environment's chat beside its board: the chat of the environment in the compact
 * timeline, with its composer. Loaded on first opening, with the chat screens.
 */
import { useQuery } from "@tanstack/react-query";
import { X } from "lucide-react";
import { useEffect, useRef } from "react";
import { useTranslation } from "react-i18next";
import { statusOf } from "@/core/api/errors";
import type { Environment } from "@/workspaces/model/records";
import { chatApi } from "../api/chatApi";
import { hexColour } from "../model/records";
import { ChatView } from "../timeline/ChatScreen";
import { environmentBadge } from "./badge";

export const environmentChatKey = (environmentId: string | number) => [
  "environment-chat",
  String(environmentId),
];

export default function EnvironmentChatPanel({
  environment,
  onClose,
}: {
  environment: Environment;
  onClose: () => void;
}) {
  const { t } = useTranslation();
  const panel = useRef<HTMLElement>(null);
  const chat = useQuery({
    queryKey: environmentChatKey(environment.id),
    queryFn: () => chatApi.getEnvironmentChat(environment.id),
    retry: (count, error) => statusOf(error) !== 404 && count < 1,
  });
  const badge = environmentBadge(environment.photo, chat.data?.avatar?.color ?? environment.color);

  // Opening moves the focus into the panel (the composer takes it once it is there).
  useEffect(() => {
    panel.current?.focus();
  }, []);

  return (
    <aside
      ref={panel}
      tabIndex={-1}
      aria-label={t("environment_chat.title")}
      data-testid="environment-chat-panel"
      onKeyDown={(event) => {
        if (event.key === "Escape" && !event.defaultPrevented) {
          event.preventDefault();
          onClose();
        }
      }}
      className="fixed inset-0 z-30 flex min-h-0 flex-col bg-white outline-none md:motion-safe:animate-[side-panel-in_300ms_ease-out] md:static md:z-auto md:w-80 md:shrink-0 md:border-l md:border-zinc-200 lg:w-[350px] dark:bg-zinc-950 md:dark:border-zinc-800"
    >
      <header className="flex items-center gap-2 border-b border-zinc-200 px-3 py-2 dark:border-zinc-800">
        {badge.emoji ? (
          <span aria-hidden="true" className="text-lg leading-none">
            {badge.emoji}
          </span>
        ) : (
          <span
            aria-hidden="true"
            className="h-3 w-3 shrink-0 rounded-full"
            style={{ backgroundColor: hexColour(badge.color) ?? "#a1a1aa" }}
          />
        )}
        <h2 className="min-w-0 flex-1 truncate text-sm font-semibold text-zinc-900 dark:text-zinc-100">
          {t("environment_chat.title")}
        </h2>
        <button
          type="button"
          onClick={onClose}
          aria-label={t("environment_chat.close")}
          title={t("environment_chat.close")}
          className="rounded-md p-1.5 text-zinc-600 hover:bg-zinc-100 focus-visible:outline-2 focus-visible:outline-brand-500 dark:text-zinc-300 dark:hover:bg-zinc-800"
        >
          <X size={16} aria-hidden="true" />
        </button>
      </header>
      {chat.isPending ? (
        <p role="status" className="p-4 text-sm text-zinc-600 dark:text-zinc-400">
          {t("environment_chat.loading")}
        </p>
      ) : chat.data ? (
        <div className="flex min-h-0 flex-1 flex-col">
          <ChatView chatId={String(chat.data.id)} compact />
        </div>
      ) : statusOf(chat.error) === 404 ? (
        <div className="flex flex-col items-center gap-1 p-6 text-center">
          <p className="text-sm font-medium text-zinc-900 dark:text-zinc-100">{t("environment_chat.none")}</p>
          <p className="text-xs text-zinc-600 dark:text-zinc-400">{t("environment_chat.none_text")}</p>
        </div>
      ) : (
        <div role="alert" className="flex flex-col items-center gap-2 p-6 text-center text-sm">
          <p className="text-zinc-700 dark:text-zinc-300">{t("environment_chat.failed")}</p>
          <button
            type="button"
            onClick={() => void chat.refetch()}
            className="rounded-md border border-zinc-300 px-3 py-1 text-sm hover:bg-zinc-50 dark:border-zinc-700 dark:hover:bg-zinc-800"
          >
            {t("environment_chat.retry")}
          </button>
        </div>
      )}
    </aside>
  );
}
