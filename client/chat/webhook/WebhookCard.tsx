/**
 * A webhook message drawn as a card: a coloured bar and icon by status, the title, the
 * message, a two-column list of fields and a "view details" link that passed the allow-list.
 * Every value is shown as text.
 */
import { format } from "date-fns";
import { AlertTriangle, CheckCircle2, ExternalLink, Info, Webhook, XCircle } from "lucide-react";
import { useTranslation } from "react-i18next";
import { cn } from "@/ui/cn";
import type { Message } from "../model/records";
import { webhookView, type WebhookTone } from "./card";

const TONES: Record<WebhookTone, { bar: string; icon: string; Icon: typeof Info }> = {
  success: { bar: "bg-green-500", icon: "text-green-600 dark:text-green-400", Icon: CheckCircle2 },
  info: { bar: "bg-sky-500", icon: "text-sky-600 dark:text-sky-400", Icon: Info },
  warning: { bar: "bg-amber-500", icon: "text-amber-600 dark:text-amber-400", Icon: AlertTriangle },
  error: { bar: "bg-red-500", icon: "text-red-600 dark:text-red-400", Icon: XCircle },
  neutral: { bar: "bg-zinc-400", icon: "text-zinc-500 dark:text-zinc-400", Icon: Webhook },
};

function localDate(value: string): string {
  const time = Date.parse(value);
  return Number.isNaN(time) ? value : format(new Date(time), "dd/MM/yyyy HH:mm");
}

export function WebhookCard({ message }: { message: Message }) {
  const { t } = useTranslation();
  const view = webhookView(message);
  const tone = TONES[view.tone];
  return (
    <div
      className="mt-1 flex max-w-xl overflow-hidden rounded-md border border-zinc-200 bg-white dark:border-zinc-700 dark:bg-zinc-900"
      data-testid="webhook-card"
    >
      <span aria-hidden="true" className={cn("w-1 shrink-0", tone.bar)} />
      <div className="min-w-0 flex-1 p-3">
        <div className="flex items-start gap-2">
          <tone.Icon size={16} aria-hidden="true" className={cn("mt-0.5 shrink-0", tone.icon)} />
          <div className="min-w-0 flex-1">
            <p className="text-sm font-semibold break-words text-zinc-900 dark:text-zinc-100">
              {view.title ?? t("chat_webhook.received")}
            </p>
            {view.message ? (
              <p className="mt-0.5 text-sm break-words whitespace-pre-wrap text-zinc-700 dark:text-zinc-300">
                {view.message}
              </p>
            ) : null}
          </div>
        </div>
        {view.fields.length > 0 ? (
          <dl className="mt-2 grid grid-cols-[max-content_1fr] gap-x-3 gap-y-1 text-xs">
            {view.fields.map((field, i) => (
              <div key={i} className="contents">
                <dt className="text-zinc-500 dark:text-zinc-400">
                  {field.fixed ? t(field.label) : field.label}
                </dt>
                <dd className="min-w-0 break-words text-zinc-800 dark:text-zinc-200">
                  {field.date ? localDate(field.value) : field.value}
                </dd>
              </div>
            ))}
          </dl>
        ) : null}
        <div className="mt-2 flex items-center gap-3">
          {view.link ? (
            <a
              href={view.link}
              target="_blank"
              rel="noopener noreferrer nofollow"
              referrerPolicy="no-referrer"
              className="inline-flex items-center gap-1 text-xs font-medium text-brand-600 hover:underline dark:text-brand-100"
            >
              {t("chat_webhook.details")}
              <ExternalLink size={12} aria-hidden="true" />
            </a>
          ) : null}
          {view.webhookId ? (
            <span className="ml-auto font-mono text-[10px] text-zinc-400 dark:text-zinc-500">
              {view.webhookId}
            </span>
          ) : null}
        </div>
      </div>
    </div>
  );
}
