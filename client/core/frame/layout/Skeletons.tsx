import { useTranslation } from "react-i18next";
import { useHoldsFirstScreen } from "@/core/app/idle";
import { Skeleton, Spinner } from "@/ui/Feedback";

function Loading({ children }: { children: React.ReactNode }) {
  const { t } = useTranslation();
  useHoldsFirstScreen();
  return (
    <div role="status" className="flex h-full min-h-0 flex-1">
      <span className="sr-only">{t("loading_text")}</span>
      {children}
    </div>
  );
}

/** Three columns of cards, as the board draws them. */
export function BoardSkeleton() {
  return (
    <Loading>
      <div className="flex flex-1 flex-col gap-4 p-6">
        <Skeleton className="h-8 w-56" />
        <div className="flex flex-1 gap-4">
          {[4, 3, 2].map((cards, column) => (
            <div key={column} className="flex w-72 flex-col gap-3 rounded-lg bg-zinc-50 p-3 dark:bg-zinc-900">
              <Skeleton className="h-5 w-32" />
              {Array.from({ length: cards }, (_, i) => (
                <Skeleton key={i} className="h-20" />
              ))}
            </div>
          ))}
        </div>
      </div>
    </Loading>
  );
}

/** A header and rows, as the list and calendar views draw them. */
export function ListSkeleton() {
  return (
    <Loading>
      <div className="flex flex-1 flex-col gap-3 p-6">
        <Skeleton className="h-8 w-56" />
        <Skeleton className="h-9" />
        {Array.from({ length: 8 }, (_, i) => (
          <Skeleton key={i} className="h-7" />
        ))}
      </div>
    </Loading>
  );
}

/** A list of chats beside a message column. */
export function ChatSkeleton() {
  return (
    <Loading>
      <div className="hidden w-72 flex-col gap-3 border-r border-zinc-200 p-4 md:flex dark:border-zinc-800">
        {Array.from({ length: 7 }, (_, i) => (
          <div key={i} className="flex items-center gap-3">
            <Skeleton className="h-9 w-9 rounded-full" />
            <Skeleton className="h-4 flex-1" />
          </div>
        ))}
      </div>
      <div className="flex flex-1 flex-col justify-end gap-3 p-6">
        <Skeleton className="h-10 w-2/3" />
        <Skeleton className="ml-auto h-10 w-1/2" />
        <Skeleton className="h-10 w-3/5" />
        <Skeleton className="h-12" />
      </div>
    </Loading>
  );
}

/** A notes tree beside the page of a note. */
export function NotesSkeleton() {
  return (
    <Loading>
      <div className="hidden w-64 flex-col gap-2 border-r border-zinc-200 p-4 md:flex dark:border-zinc-800">
        {Array.from({ length: 8 }, (_, i) => (
          <Skeleton key={i} className="h-5" />
        ))}
      </div>
      <div className="mx-auto flex w-full max-w-3xl flex-col gap-3 p-10">
        <Skeleton className="h-10 w-2/3" />
        {Array.from({ length: 6 }, (_, i) => (
          <Skeleton key={i} className="h-4" />
        ))}
      </div>
    </Loading>
  );
}

/** The centred spinner of screens without a placeholder of their own. */
export function CentredSpinner() {
  const { t } = useTranslation();
  return <Spinner label={t("loading_text")} className="h-full min-h-40 flex-1" />;
}
