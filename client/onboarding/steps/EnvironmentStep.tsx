import {
  closestCenter,
  DndContext,
  KeyboardSensor,
  PointerSensor,
  useSensor,
  useSensors,
  type Announcements,
  type DragEndEvent,
} from "@dnd-kit/core";
import {
  SortableContext,
  sortableKeyboardCoordinates,
  useSortable,
  verticalListSortingStrategy,
} from "@dnd-kit/sortable";
import { CSS } from "@dnd-kit/utilities";
import { useQueryClient } from "@tanstack/react-query";
import { ArrowDown, ArrowUp, GripVertical, Plus, Smile, X } from "lucide-react";
import { useRef, useState } from "react";
import { useTranslation } from "react-i18next";
import { useEnterpriseContext } from "@/core/context/EnterpriseProvider";
import { Button } from "@/ui/Button";
import { cn } from "@/ui/cn";
import { LazyEmojiPicker } from "@/ui/emoji/LazyEmojiPicker";
import { inputClass, TextField } from "@/ui/Field";
import { Popover } from "@/ui/Overlays";
import { toast } from "@/ui/toast";
import { saveEnvironmentStep } from "../api";
import type { DraftPipeline } from "../draft";
import { environmentPayload, MAX_STAGES, NAME_LIMIT, PALETTE, randomPaletteSlug } from "../forms";
import { useOnboardingContext, useOnboardingNav } from "../OnboardingContext";
import { putStatus } from "../queries";
import { StepFrame } from "../StepFrame";
import { dropStage, idsFor, moveStage, newStageId, type OrderedStages } from "../stageOrder";

const swatchOf = (slug: string) => PALETTE.find((entry) => entry.slug === slug)?.accent ?? slug;

/** The first board: name, icon, colour and its stages in order. */
export function EnvironmentStep() {
  const { t } = useTranslation();
  const nav = useOnboardingNav();
  const client = useQueryClient();
  const { enterprise } = useEnterpriseContext();
  const { draft, setFirstEnvironment } = useOnboardingContext();
  const environment = draft.firstEnvironment;
  const [nameError, setNameError] = useState<string | undefined>();
  const [shake, setShake] = useState(false);
  const [newStage, setNewStage] = useState("");
  const nameField = useRef<HTMLInputElement>(null);
  const [announcement, setAnnouncement] = useState("");

  const [rowIds, setRowIds] = useState<string[]>(() => idsFor([], environment.pipelines.length));
  let ids = rowIds;
  if (rowIds.length !== environment.pipelines.length) {
    // The draft was replaced from outside (reset or another window's copy): new rows, new ids.
    ids = idsFor(rowIds, environment.pipelines.length);
    setRowIds(ids);
  }
  const setStages = (pipelines: DraftPipeline[], nextIds: string[]) => {
    setRowIds(nextIds);
    setFirstEnvironment({ pipelines });
  };
  const apply = (next: OrderedStages<DraftPipeline> | null) => {
    if (!next) return;
    setStages(next.stages, next.ids);
  };
  const ordered = { stages: environment.pipelines, ids };
  const move = (from: number, to: number) => {
    const next = moveStage(ordered, from, to);
    const stage = environment.pipelines[from];
    if (!next || !stage) return;
    apply(next);
    setAnnouncement(t("onboarding.environment.moved", { name: stage.name, position: to + 1 }));
  };
  const sensors = useSensors(
    useSensor(PointerSensor, { activationConstraint: { distance: 6 } }),
    useSensor(KeyboardSensor, { coordinateGetter: sortableKeyboardCoordinates }),
  );
  const nameOf = (id: string | number) => environment.pipelines[ids.indexOf(String(id))]?.name ?? "";
  const positionOf = (id: string | number) => ids.indexOf(String(id)) + 1;
  const count = environment.pipelines.length;
  // The place last announced: a drag starts over its own row, which the pick-up already said.
  const announcedOver = useRef<string | number | null>(null);
  const announcements: Announcements = {
    onDragStart: ({ active }) => {
      announcedOver.current = active.id;
      return t("onboarding.environment.drag.picked", {
        name: nameOf(active.id),
        position: positionOf(active.id),
        count,
      });
    },
    onDragOver: ({ active, over }) => {
      if (!over || over.id === announcedOver.current) return undefined;
      announcedOver.current = over.id;
      return t("onboarding.environment.drag.over", {
        name: nameOf(active.id),
        position: positionOf(over.id),
        count,
      });
    },
    onDragEnd: ({ active, over }) =>
      over
        ? t("onboarding.environment.drag.dropped", {
            name: nameOf(active.id),
            position: positionOf(over.id),
            count,
          })
        : t("onboarding.environment.drag.cancelled", { name: nameOf(active.id) }),
    onDragCancel: ({ active }) => t("onboarding.environment.drag.cancelled", { name: nameOf(active.id) }),
  };
  const onDragEnd = ({ active, over }: DragEndEvent) =>
    apply(dropStage(ordered, String(active.id), over ? String(over.id) : null));
  const addStage = () => {
    const name = newStage.trim();
    if (!name || environment.pipelines.length >= MAX_STAGES) return;
    setStages(
      [...environment.pipelines, { name, color: randomPaletteSlug(), emoji: null }],
      [...ids, newStageId()],
    );
    setNewStage("");
  };

  const save = async () => {
    const payload = environmentPayload(environment);
    try {
      const answer = await saveEnvironmentStep(payload);
      if (enterprise) putStatus(client, enterprise.id, answer.status);
    } catch (failure) {
      toast.error(t("onboarding.environment.save_error"));
      throw failure;
    }
  };

  const next = () => {
    if (environment.name.trim() === "") {
      setNameError(t("onboarding.environment.name_required"));
      setShake(true);
      setTimeout(() => setShake(false), 400);
      nameField.current?.focus();
      return;
    }
    if (environmentPayload(environment).pipelines.length === 0) {
      toast.error(t("onboarding.environment.stages_required"));
      return;
    }
    void nav.goNext(save);
  };

  return (
    <StepFrame
      title={t("onboarding.steps.create_environment.label")}
      description={t("onboarding.steps.create_environment.description")}
      onContinue={next}
    >
      <div className="flex items-end gap-2">
        <Popover
          trigger={
            <button
              type="button"
              aria-label={t("onboarding.environment.icon_label")}
              className="flex h-10 w-10 shrink-0 items-center justify-center rounded-md border border-zinc-300 text-xl hover:bg-zinc-50 focus-visible:outline-2 focus-visible:outline-brand-500 dark:border-zinc-700 dark:hover:bg-zinc-800"
            >
              {environment.emoji ?? <Smile size={18} aria-hidden="true" />}
            </button>
          }
        >
          <LazyEmojiPicker
            onPick={(emoji) => setFirstEnvironment({ emoji })}
            selected={environment.emoji ?? null}
          />
          {environment.emoji ? (
            <Button
              variant="link"
              size="sm"
              className="mt-2"
              onClick={() => setFirstEnvironment({ emoji: null })}
            >
              {t("onboarding.environment.icon_clear")}
            </Button>
          ) : null}
        </Popover>
        <div className={cn("flex-1", shake && "animate-[shake_0.4s]")}>
          <TextField
            ref={nameField}
            label={t("onboarding.environment.name_label")}
            value={environment.name}
            maxLength={NAME_LIMIT}
            error={nameError}
            onChange={(event) => {
              setFirstEnvironment({ name: event.target.value });
              setNameError(undefined);
            }}
          />
        </div>
      </div>

      <fieldset>
        <legend className="mb-2 text-sm font-medium">{t("onboarding.environment.color_label")}</legend>
        <div
          role="radiogroup"
          aria-label={t("onboarding.environment.color_label")}
          className="flex flex-wrap gap-2"
        >
          {PALETTE.map((entry) => {
            const chosen = environment.color === entry.slug;
            return (
              <button
                key={entry.slug}
                type="button"
                role="radio"
                aria-checked={chosen}
                aria-label={entry.slug}
                title={entry.slug}
                onClick={() => setFirstEnvironment({ color: entry.slug })}
                className={cn(
                  "h-7 w-7 rounded-full border-2 focus-visible:outline-2 focus-visible:outline-offset-2 focus-visible:outline-brand-500",
                  chosen ? "border-zinc-900 dark:border-white" : "border-transparent",
                )}
                style={{ backgroundColor: entry.accent }}
              />
            );
          })}
        </div>
      </fieldset>

      <div className="flex flex-col gap-2">
        <h2 className="text-sm font-medium">{t("onboarding.environment.stages_label")}</h2>
        <DndContext
          sensors={sensors}
          collisionDetection={closestCenter}
          onDragEnd={onDragEnd}
          accessibility={{
            announcements,
            screenReaderInstructions: { draggable: t("onboarding.environment.drag.instructions") },
          }}
        >
          <SortableContext items={ids} strategy={verticalListSortingStrategy}>
            <ol
              aria-label={t("onboarding.environment.stages_label")}
              className="flex flex-col gap-2"
              data-testid="stage-list"
            >
              {environment.pipelines.map((stage, index) => (
                <StageRow
                  key={ids[index]}
                  id={ids[index] ?? String(index)}
                  stage={stage}
                  index={index}
                  last={index === environment.pipelines.length - 1}
                  onRename={(name) =>
                    setStages(
                      environment.pipelines.map((item, at) => (at === index ? { ...item, name } : item)),
                      ids,
                    )
                  }
                  onMove={(to) => move(index, to)}
                  onRemove={() =>
                    setStages(
                      environment.pipelines.filter((_, at) => at !== index),
                      ids.filter((_, at) => at !== index),
                    )
                  }
                />
              ))}
            </ol>
          </SortableContext>
        </DndContext>
        <p aria-live="polite" className="sr-only">
          {announcement}
        </p>
        {environment.pipelines.length < MAX_STAGES ? (
          <div className="flex gap-2">
            <input
              aria-label={t("onboarding.environment.new_stage")}
              placeholder={t("onboarding.environment.new_stage")}
              value={newStage}
              maxLength={NAME_LIMIT}
              className={inputClass}
              onChange={(event) => setNewStage(event.target.value)}
              onKeyDown={(event) => {
                if (event.key === "Enter") {
                  event.preventDefault();
                  addStage();
                }
              }}
            />
            <Button variant="secondary" onClick={addStage} disabled={newStage.trim() === ""}>
              <Plus size={16} aria-hidden="true" />
              {t("onboarding.environment.add_stage")}
            </Button>
          </div>
        ) : null}
      </div>
    </StepFrame>
  );
}

interface StageRowProps {
  id: string;
  stage: DraftPipeline;
  index: number;
  last: boolean;
  onRename: (name: string) => void;
  onMove: (to: number) => void;
  onRemove: () => void;
}

/** One stage: a drag handle (pointer or keyboard), its name, and buttons to move or remove it. */
function StageRow({ id, stage, index, last, onRename, onMove, onRemove }: StageRowProps) {
  const { t } = useTranslation();
  const { setNodeRef, setActivatorNodeRef, listeners, attributes, transform, transition, isDragging } =
    useSortable({ id });
  const iconButton =
    "rounded-md p-1 hover:bg-zinc-100 focus-visible:outline-2 focus-visible:outline-brand-500 disabled:opacity-40 dark:hover:bg-zinc-800";
  return (
    <li
      ref={setNodeRef}
      style={{ transform: CSS.Translate.toString(transform), transition }}
      className={cn(
        "flex items-center gap-2 rounded-lg border border-zinc-200 bg-white px-2 py-1.5 dark:border-zinc-700 dark:bg-zinc-900",
        isDragging && "relative z-10 shadow-lg",
      )}
      data-testid="stage-row"
    >
      <button
        type="button"
        ref={setActivatorNodeRef}
        {...attributes}
        {...listeners}
        aria-label={t("onboarding.environment.drag.handle", { name: stage.name })}
        className="cursor-grab touch-none rounded-md p-1 text-zinc-400 hover:bg-zinc-100 focus-visible:outline-2 focus-visible:outline-brand-500 active:cursor-grabbing dark:text-zinc-500 dark:hover:bg-zinc-800"
        data-testid="stage-handle"
      >
        <GripVertical size={16} aria-hidden="true" />
      </button>
      <span
        aria-hidden="true"
        className="h-3 w-3 shrink-0 rounded-full"
        style={{ backgroundColor: swatchOf(stage.color) }}
      />
      <input
        aria-label={t("onboarding.environment.stage_name", { position: index + 1 })}
        value={stage.name}
        maxLength={NAME_LIMIT}
        className={cn(inputClass, "py-1")}
        onChange={(event) => onRename(event.target.value)}
      />
      <button
        type="button"
        aria-label={t("onboarding.environment.move_up", { name: stage.name })}
        disabled={index === 0}
        onClick={() => onMove(index - 1)}
        className={iconButton}
      >
        <ArrowUp size={16} aria-hidden="true" />
      </button>
      <button
        type="button"
        aria-label={t("onboarding.environment.move_down", { name: stage.name })}
        disabled={last}
        onClick={() => onMove(index + 1)}
        className={iconButton}
      >
        <ArrowDown size={16} aria-hidden="true" />
      </button>
      <button
        type="button"
        aria-label={t("onboarding.environment.remove_stage", { name: stage.name })}
        onClick={onRemove}
        className={cn(iconButton, "text-zinc-500")}
      >
        <X size={16} aria-hidden="true" />
      </button>
    </li>
  );
}
