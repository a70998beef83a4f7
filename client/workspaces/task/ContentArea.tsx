/**
 * The task's content: the block editor with its save rules (see contentSync). The editor, with
 * Plate, loads in its own chunk when a task is opened; read-only shows it without editing.
 */
import { useQueryClient } from "@tanstack/react-query";
import { lazy, Suspense, useDeferredValue, useEffect, useMemo, useState } from "react";
import { useTranslation } from "react-i18next";
import { toast } from "@/ui/toast";
import { applyServerCard } from "@/core/query/board";
import { Skeleton } from "@/ui/Feedback";
import { unwrappedCardApi } from "../api/cardApi";
import { workspaceKeys } from "../api/keys";
import { isEmptyContent, readBlocks, serialise, type Block } from "./content/blocks";
import { createContentSync } from "./content/contentSync";

const ContentEditor = lazy(() => import("./content/ContentEditor"));

const emptyValue = (value: string) => isEmptyContent(readBlocks(value));

export function ContentArea({
  cardId,
  cardUuid,
  content,
  canEdit,
}: {
  cardId: number;
  cardUuid: string;
  content: unknown;
  canEdit: boolean;
}) {
  const { t } = useTranslation();
  const client = useQueryClient();
  const [initial] = useState<Block[]>(() => readBlocks(content));
  const [reload, setReload] = useState<Block[] | null>(null);
  const sync = useMemo(
    () =>
      createContentSync({
        isEmpty: emptyValue,
        save: async (value) => {
          try {
            const answer = await unwrappedCardApi.saveContent(cardId, JSON.parse(value) as unknown);
            applyServerCard(client, answer);
            void client.invalidateQueries({ queryKey: workspaceKeys.cardHistory(cardUuid) });
          } catch {
            toast.error(t("something_went_wrong"));
          }
        },
      }),
    [cardId, cardUuid, client, t],
  );
  const [loaded] = useState(() => serialise(readBlocks(content)));
  useEffect(() => {
    sync.load(loaded);
    return () => {
      // leaving the task saves what is still waiting
      void sync.flush();
    };
  }, [sync, loaded]);

  // a value from the server: ignored when it is this editor's own, else it replaces the shown one
  const incoming = useMemo(() => serialise(readBlocks(content)), [content]);
  const [seen, setSeen] = useState(incoming);
  if (seen !== incoming) {
    setSeen(incoming);
    if (sync.remote(incoming) === "reload") setReload(readBlocks(content));
  }

  useEffect(() => {
    const warn = (event: BeforeUnloadEvent) => {
      if (!sync.busy()) return;
      // the browser shows its own question; the text is kept for those that show it
      event.preventDefault();
    };
    window.addEventListener("beforeunload", warn);
    return () => window.removeEventListener("beforeunload", warn);
  }, [sync, t]);

  // The editor is the heaviest part of the panel (a long content is hundreds of elements), so
  // the first render leaves it out: the title and properties paint at once, and the editor
  // follows in a background render that yields to input.
  const editorShown = useDeferredValue(true, false);
  if (!editorShown) return <Skeleton className="h-24 w-full" />;
  return (
    <Suspense fallback={<Skeleton className="h-24 w-full" />}>
      <ContentEditor
        value={initial}
        reload={reload}
        readOnly={!canEdit}
        onChange={(next) => sync.edit(serialise(next))}
        onBlur={() => void sync.flush()}
      />
    </Suspense>
  );
}
