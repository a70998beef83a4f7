/** The properties panel: priority, due date, status, assignees, labels, custom fields, dates. */
import { Lock, MessageCircle, Plus, X } from "lucide-react";
import { useState, type ReactNode } from "react";
import { useTranslation } from "react-i18next";
import { planLimitStore } from "@/core/api/planLimit";
import { envelopeOf } from "@/core/api/errors";
import { settings } from "@/core/settings/settings";
import { Button } from "@/ui/Button";
import { Dialog } from "@/ui/Dialog";
import { Avatar } from "@/ui/Feedback";
import { inputClass } from "@/ui/Field";
import { cn } from "@/ui/cn";
import { unwrappedCardApi } from "../api/cardApi";
import {
  PRIORITY_OPTIONS,
  STATUS_STYLE,
  priorityOf,
  safeHex,
  taskStatus,
  type TaskStatus,
} from "../model/card";
import type { InputDefinition, InputValue } from "../model/records";
import { useEnvironmentLabels, useEnvironmentMembers, type TaskDetail } from "./api";
import { fieldRowShown, phoneSavable, plausibleEmail, whatsappLink } from "./fields";
import { writeTask, type TaskWriteContext } from "./mutations";
import type { PanelFieldVisibility } from "./PanelFields";
import { Placements } from "./Placements";
import { TaskRecurrence } from "./TaskRecurrence";
import {
  checkAssigneeLimit,
  finishBody,
  randomLabelColour,
  labelOnEnter,
  pendingPreview,
  pendingRefusal,
  type PendingItems,
} from "./rules";

function Row({ label, children, locked }: { label: string; children: ReactNode; locked: boolean }) {
  return (
    <div className="grid grid-cols-[7rem_1fr] items-start gap-2 py-1.5">
      <span className="flex items-center gap-1 pt-1 text-xs font-medium text-zinc-500 dark:text-zinc-400">
        {label}
        {locked && <Lock size={11} aria-hidden="true" />}
      </span>
      <div className="min-w-0">{children}</div>
    </div>
  );
}

/** A text value edited in place: what the user types stays while the field has focus, whatever arrives meanwhile. */
function DraftInput(props: {
  value: string;
  label: string;
  type?: string;
  disabled: boolean;
  maxLength?: number;
  testId?: string;
  /** A value that may not be saved: the message to show, else null. */
  problem?: (value: string) => string | null;
  onSave: (value: string) => void;
}) {
  const [draft, setDraft] = useState<string | null>(null);
  const [error, setError] = useState<string | null>(null);
  return (
    <>
      <input
        type={props.type ?? "text"}
        aria-label={props.label}
        aria-invalid={error !== null}
        disabled={props.disabled}
        value={draft ?? props.value}
        maxLength={props.maxLength}
        data-testid={props.testId}
        onFocus={() => setDraft(props.value)}
        onChange={(event) => {
          setDraft(event.target.value);
          setError(null);
        }}
        onKeyDown={(event) => {
          if (event.key === "Enter") event.currentTarget.blur();
        }}
        onBlur={() => {
          if (draft !== null && draft !== props.value) {
            const problem = props.problem?.(draft) ?? null;
            setError(problem);
            // a value that may not be saved stays on screen with its message, unsaved
            if (problem) return;
            props.onSave(draft.trim());
          }
          setDraft(null);
        }}
        className={cn(inputClass, "h-8 py-1 text-sm", error && "border-red-500")}
      />
      {error && (
        <p role="alert" className="mt-0.5 text-xs text-red-600 dark:text-red-400">
          {error}
        </p>
      )}
    </>
  );
}

/** The information text: several lines, saved when the field is left. */
function DraftText(props: {
  value: string;
  label: string;
  disabled: boolean;
  onSave: (value: string) => void;
}) {
  const { t } = useTranslation();
  const [draft, setDraft] = useState<string | null>(null);
  return (
    <textarea
      rows={3}
      aria-label={props.label}
      placeholder={props.disabled ? "" : t("information_placeholder")}
      readOnly={props.disabled}
      value={draft ?? props.value}
      maxLength={20000}
      data-testid="task-information"
      onFocus={() => !props.disabled && setDraft(props.value)}
      onChange={(event) => setDraft(event.target.value)}
      onBlur={() => {
        if (draft !== null && draft !== props.value) props.onSave(draft);
        setDraft(null);
      }}
      className={cn(inputClass, "min-h-16 resize-y py-1 text-sm")}
    />
  );
}

const dayOf = (value: unknown) => (typeof value === "string" && value.length >= 10 ? value.slice(0, 10) : "");
const todayText = () => new Date().toLocaleDateString("sv-SE");

function inputValueOf(values: InputValue[], input: InputDefinition): InputValue | undefined {
  const id = input.input_card_id ?? input.id;
  return values.find((value) => (value.input_card_id ?? value.input_id) === id);
}

export function Properties({
  detail,
  canEdit,
  ctx,
  fields,
}: {
  detail: TaskDetail;
  canEdit: boolean;
  ctx: TaskWriteContext;
  fields: PanelFieldVisibility;
}) {
  const { t, i18n } = useTranslation();
  const card = detail.card;
  const environmentId = detail.environment?.id ?? null;
  const labels = useEnvironmentLabels(canEdit ? environmentId : null);
  const members = useEnvironmentMembers(canEdit ? environmentId : null);
  const [pending, setPending] = useState<PendingItems | null>(null);
  const [finishing, setFinishing] = useState(false);
  const [labelText, setLabelText] = useState("");
  const locked = !canEdit;
  const status = taskStatus(card);
  const priority = priorityOf(card.priority);
  const due = dayOf(card.due_date);
  const overdue = due !== "" && due < todayText() && status !== "completed";
  const assignees = (card.responsable ?? []).filter((entry) => entry.user_id != null);
  const applied = (card.label_cards_active ?? []).filter((entry) => entry.label_card);
  const limit = detail.plan_limits?.task_assignees ?? { usage: assignees.length, limit: null };

  const update = (patch: Record<string, unknown>) =>
    void writeTask(ctx, patch, () => unwrappedCardApi.updateCard(card.id, patch)).catch(() => undefined);

  const setStatus = async (next: TaskStatus) => {
    const body = finishBody(card.id, next, new Date());
    try {
      await writeTask(
        ctx,
        { date_conclusion: body.date_conclusion, progress: body.progress },
        () => unwrappedCardApi.finishCard(body),
        "error_updating_task_status",
      );
    } catch (error) {
      const refusal = pendingRefusal(envelopeOf(error));
      if (refusal) setPending(refusal);
    }
  };

  const finishAll = async () => {
    setFinishing(true);
    try {
      await writeTask(ctx, null, () => unwrappedCardApi.finishAllPending(card.id), "error_finishing_pending");
      setPending(null);
      await setStatus("completed");
    } catch {
      // told by writeTask
    } finally {
      setFinishing(false);
    }
  };

  const addAssignee = (userId: number) => {
    if (assignees.some((entry) => entry.user_id === userId)) return;
    const refusal = checkAssigneeLimit({ usage: assignees.length, limit: limit.limit }, 1);
    if (refusal) {
      planLimitStore.open({
        message: t("task_assignees_limit_reached", { limit: limit.limit }),
        errors: [refusal],
      });
      return;
    }
    const member = members.data?.find((entry) => entry.id === userId);
    void writeTask(
      ctx,
      {
        responsable: [
          ...assignees,
          { user_id: userId, role: null, user: { id: userId, name: member?.name ?? "" } },
        ],
      },
      () =>
        unwrappedCardApi.addAssignee({
          user_id: userId,
          card_id: card.id,
          enterprise_id: detail.environment?.enterprise_id ?? 0,
        }),
      "error_adding_responsible",
    ).catch(() => undefined);
  };
  const removeAssignee = (userId: number) =>
    void writeTask(
      ctx,
      { responsable: assignees.filter((entry) => entry.user_id !== userId) },
      () => unwrappedCardApi.removeAssignee(card.id, userId),
      "error_removing_responsible",
    ).catch(() => undefined);

  const toggleLabel = (labelId: number) => {
    const link = applied.find((entry) => entry.label_card_id === labelId);
    const linkId = link?.id;
    if (linkId)
      void writeTask(
        ctx,
        { label_cards_active: applied.filter((entry) => entry.label_card_id !== labelId) },
        () => unwrappedCardApi.removeAppliedLabel(linkId),
      ).catch(() => undefined);
    else if (!link)
      void writeTask(ctx, null, () =>
        unwrappedCardApi.applyLabel({ label_card_id: labelId, card_id: card.id, active: true }),
      ).catch(() => undefined);
  };
  const labelEnter = async () => {
    const decision = labelOnEnter(
      (labels.data ?? []).map((label) => ({ id: label.id, name: label.name })),
      labelText,
    );
    if (!decision || environmentId === null) return;
    setLabelText("");
    const colour = randomLabelColour();
    if (decision.kind === "apply") {
      if (!applied.some((entry) => entry.label_card_id === decision.label.id)) toggleLabel(decision.label.id);
      return;
    }
    try {
      const created = (await unwrappedCardApi.createLabel({
        name: decision.name,
        color: colour,
        environment_id: environmentId,
        sort: 0,
      })) as { label?: { id?: number } };
      void labels.refetch();
      if (created.label?.id) toggleLabel(created.label.id);
    } catch {
      ctx.toastError(t("something_went_wrong"));
    }
  };

  const saveInput = (input: InputDefinition, body: { content?: string; option_select_id?: number | null }) =>
    void writeTask(ctx, null, () =>
      unwrappedCardApi.saveInputContent({
        card_id: card.id,
        input_card_id: input.input_card_id ?? input.id,
        ...body,
      }),
    ).catch(() => undefined);

  const values = detail.content_inputs ?? card.inputs ?? [];
  const shows = (key: string, hasValue: boolean) =>
    fieldRowShown(fields.option(key), fields.hideEmpty, hasValue);
  const shownInputs = (detail.environment_inputs ?? []).filter((input) =>
    shows(`input_${input.input_card_id ?? input.id}`, inputValueOf(values, input) !== undefined),
  );
  const email = card.email ?? "";
  const phone = card.phone ?? "";
  const information = card.description ?? "";
  const chatLink = whatsappLink(settings.whatsappLinkBase, phone);
  const dateBox = (key: string, value: unknown) => {
    const day = dayOf(value);
    return (
      <div className="flex flex-col rounded-md border border-zinc-200 p-2 text-xs dark:border-zinc-800">
        <span className="text-zinc-500">{t(key)}</span>
        <span className="font-medium">
          {day
            ? new Date(`${day}T12:00:00`).toLocaleDateString(i18n.language, {
                day: "2-digit",
                month: "short",
              })
            : "—"}
        </span>
      </div>
    );
  };

  return (
    <aside
      aria-label={t("informations")}
      className="flex flex-col gap-3 text-sm"
      data-testid="task-properties"
    >
      <h2 className="text-sm font-semibold">{t("informations")}</h2>
      <div className="grid grid-cols-2 gap-2">
        {shows("priority", Boolean(priority)) && (
          <label className="flex flex-col gap-1 rounded-md border border-zinc-200 p-2 dark:border-zinc-800">
            <span className="text-xs text-zinc-500">{t("priority_text")}</span>
            <select
              aria-label={t("priority_text")}
              disabled={locked}
              value={priority?.name ?? ""}
              onChange={(event) => update({ priority: event.target.value })}
              className="bg-transparent text-sm font-medium"
              style={priority ? { color: priority.color } : undefined}
              data-testid="task-priority"
            >
              <option value="">—</option>
              {PRIORITY_OPTIONS.map((option) => (
                <option key={option.name} value={option.name}>
                  {t(option.key)}
                </option>
              ))}
            </select>
          </label>
        )}
        {shows("due_date", due !== "") && (
          <div className="flex flex-col gap-1 rounded-md border border-zinc-200 p-2 dark:border-zinc-800">
            <label
              htmlFor="task-due-date"
              className={cn("text-xs", overdue ? "text-red-600" : "text-zinc-500")}
            >
              {t("due_date")} {overdue && <strong>· {t("overdue")}</strong>}
            </label>
            <div className="flex items-center gap-1">
              <input
                id="task-due-date"
                type="date"
                disabled={locked}
                value={due}
                onChange={(event) => update({ due_date: event.target.value || null })}
                className={cn("min-w-0 flex-1 bg-transparent text-sm", overdue && "text-red-600")}
              />
              {due && !locked && (
                <button
                  type="button"
                  aria-label={t("clear_text")}
                  onClick={() => update({ due_date: null })}
                  className="rounded p-0.5 hover:bg-zinc-100 dark:hover:bg-zinc-800"
                >
                  <X size={12} aria-hidden="true" />
                </button>
              )}
            </div>
          </div>
        )}
      </div>

      <h3 className="text-xs font-semibold uppercase text-zinc-500">{t("standard_fields")}</h3>
      <Row label={t("status_text")} locked={locked}>
        <select
          aria-label={t("status_text")}
          disabled={locked}
          value={status}
          onChange={(event) => void setStatus(event.target.value as TaskStatus)}
          className="rounded px-2 py-0.5 text-xs font-semibold text-white"
          style={{ backgroundColor: STATUS_STYLE[status].color }}
          data-testid="task-status"
        >
          {(Object.keys(STATUS_STYLE) as TaskStatus[]).map((value) => (
            <option key={value} value={value} className="bg-white text-zinc-900">
              {t(STATUS_STYLE[value].key)}
            </option>
          ))}
        </select>
      </Row>

      {shows("responsables", assignees.length > 0) && (
        <Row label={t("responsibles_text")} locked={locked}>
          <ul className="flex flex-wrap gap-1" data-testid="task-assignees">
            {assignees.map((entry) => {
              const name = entry.user?.name ?? "";
              return (
                <li
                  key={entry.user_id}
                  className="flex items-center gap-1 rounded-full bg-zinc-100 py-0.5 pl-0.5 pr-2 text-xs dark:bg-zinc-800"
                >
                  <Avatar name={name || "?"} photo={entry.user?.profile_photo_path} size={18} />
                  {name}
                  {canEdit && (
                    <button
                      type="button"
                      aria-label={t("remove_responsible_named", { name })}
                      onClick={() => entry.user_id != null && removeAssignee(entry.user_id)}
                    >
                      <X size={11} aria-hidden="true" />
                    </button>
                  )}
                </li>
              );
            })}
          </ul>
          {canEdit && (
            <select
              aria-label={t("add_responsible")}
              value=""
              onChange={(event) => event.target.value && addAssignee(Number(event.target.value))}
              className={cn(inputClass, "mt-1 h-8 py-1 text-xs")}
            >
              <option value="">{t("add_responsible")}</option>
              {(members.data ?? [])
                .filter((member) => !assignees.some((entry) => entry.user_id === member.id))
                .map((member) => (
                  <option key={member.id} value={member.id}>
                    {member.name}
                  </option>
                ))}
            </select>
          )}
          {limit.limit !== null && (
            <p className="mt-1 text-xs text-zinc-500">
              {t("task_assignees_usage_label")}{" "}
              {t("task_assignees_usage", { usage: assignees.length, limit: limit.limit })}
            </p>
          )}
        </Row>
      )}

      {shows("email", email !== "") && (
        <Row label={t("e_mail")} locked={locked}>
          <DraftInput
            label={t("e_mail")}
            type="email"
            value={email}
            maxLength={254}
            disabled={locked}
            testId="task-email"
            problem={(value) => (plausibleEmail(value) ? null : t("invalid_email"))}
            onSave={(value) => update({ email: value })}
          />
        </Row>
      )}

      {shows("phone", phone !== "") && (
        <Row label={t("phone_number")} locked={locked || Boolean(card.phone_block)}>
          <div className="flex items-center gap-1">
            <div className="min-w-0 flex-1">
              <DraftInput
                label={t("phone_number")}
                type="tel"
                value={phone}
                maxLength={40}
                disabled={locked || Boolean(card.phone_block)}
                testId="task-phone"
                problem={(value) => (phoneSavable(value) ? null : t("invalid_phone"))}
                onSave={(value) => update({ phone: value })}
              />
            </div>
            {chatLink && (
              <a
                href={chatLink}
                target="_blank"
                rel="noopener noreferrer"
                aria-label={t("open_whatsapp_chat")}
                title={t("open_whatsapp_chat")}
                data-testid="task-whatsapp-link"
                className="rounded-md p-1.5 text-emerald-600 hover:bg-zinc-100 dark:text-emerald-400 dark:hover:bg-zinc-800"
              >
                <MessageCircle size={16} aria-hidden="true" />
              </a>
            )}
          </div>
        </Row>
      )}

      <Row label={t("placements_text")} locked={locked}>
        <Placements detail={detail} canEdit={canEdit} ctx={ctx} />
      </Row>

      {shows("description", information !== "") && (
        <Row label={t("information_text")} locked={locked}>
          <DraftText
            label={t("information_text")}
            value={information}
            disabled={locked}
            onSave={(value) => update({ description: value })}
          />
        </Row>
      )}

      <Row label={t("recurrence_text")} locked={locked}>
        <TaskRecurrence detail={detail} canEdit={canEdit} ctx={ctx} />
      </Row>

      {shows("labels", applied.length > 0) && (
        <Row label={t("labels_text")} locked={locked}>
          <ul className="flex flex-wrap gap-1" data-testid="task-labels">
            {applied.map((entry) => (
              <li
                key={entry.label_card_id}
                className="flex items-center gap-1 rounded px-1.5 py-0.5 text-xs text-white"
                style={{ backgroundColor: safeHex(entry.label_card?.color) ?? "#6b7280" }}
              >
                {entry.label_card?.name}
                {canEdit && (
                  <button
                    type="button"
                    aria-label={t("remove_label_named", { name: entry.label_card?.name ?? "" })}
                    onClick={() => entry.label_card_id != null && toggleLabel(entry.label_card_id)}
                  >
                    <X size={11} aria-hidden="true" />
                  </button>
                )}
              </li>
            ))}
          </ul>
          {canEdit && environmentId !== null && (
            <div className="mt-1 flex flex-col gap-1">
              <input
                list="task-label-choices"
                aria-label={t("search_or_create_label")}
                placeholder={t("search_or_create_label")}
                value={labelText}
                maxLength={60}
                onChange={(event) => {
                  const text = event.target.value;
                  const match = (labels.data ?? []).find((label) => label.name === text);
                  if (match && !applied.some((entry) => entry.label_card_id === match.id)) {
                    setLabelText("");
                    toggleLabel(match.id);
                    return;
                  }
                  setLabelText(text);
                }}
                onKeyDown={(event) => {
                  if (event.key === "Enter") {
                    event.preventDefault();
                    void labelEnter();
                  }
                }}
                className={cn(inputClass, "h-8 py-1 text-xs")}
              />
              <datalist id="task-label-choices">
                {(labels.data ?? [])
                  .filter((label) => !applied.some((entry) => entry.label_card_id === label.id))
                  .map((label) => (
                    <option key={label.id} value={label.name} />
                  ))}
              </datalist>
              {labelText.trim() !== "" &&
                !(labels.data ?? []).some(
                  (label) => label.name.toLowerCase() === labelText.trim().toLowerCase(),
                ) && (
                  <Button
                    variant="ghost"
                    size="sm"
                    className="self-start text-xs"
                    onClick={() => void labelEnter()}
                  >
                    <Plus size={12} aria-hidden="true" />
                    {t("create_new_label_named", { name: labelText.trim() })}
                  </Button>
                )}
            </div>
          )}
        </Row>
      )}

      {shownInputs.length > 0 && (
        <div className="flex flex-col border-t border-zinc-200 pt-2 dark:border-zinc-800">
          <h3 className="text-xs font-semibold uppercase text-zinc-500">{t("custom_fields_text")}</h3>
          {shownInputs.map((input) => {
            const value = inputValueOf(values, input);
            const kind = input.type.trim().toLowerCase();
            const id = input.input_card_id ?? input.id;
            const current = String(value?.content ?? value?.value ?? "");
            return (
              <Row key={String(id)} label={input.name} locked={locked}>
                {kind === "select" ? (
                  <select
                    aria-label={input.name}
                    disabled={locked}
                    value={value?.option_select_id ?? ""}
                    onChange={(event) =>
                      saveInput(
                        input,
                        event.target.value
                          ? { option_select_id: Number(event.target.value) }
                          : { content: "" },
                      )
                    }
                    className={cn(inputClass, "h-8 py-1 text-sm")}
                  >
                    <option value="">—</option>
                    {(input.options ?? []).map((option) => (
                      <option key={String(option.id)} value={option.id ?? ""}>
                        {option.content}
                      </option>
                    ))}
                  </select>
                ) : ["text", "number", "link", "date", "datetime-local"].includes(kind) ? (
                  <DraftInput
                    label={input.name}
                    type={kind === "link" ? "url" : kind}
                    value={current}
                    disabled={locked}
                    onSave={(content) => saveInput(input, { content })}
                  />
                ) : (
                  <span className="text-sm">{String(value?.value ?? "—")}</span>
                )}
              </Row>
            );
          })}
        </div>
      )}

      <div className="grid grid-cols-3 gap-2">
        {shows("created_at", Boolean(card.created_at)) && dateBox("created_at_text", card.created_at)}
        {shows("status_changed_at", Boolean(card.updated_at)) && dateBox("latest_edition", card.updated_at)}
        {shows("date_conclusion", Boolean(card.date_conclusion)) &&
          dateBox("date_conclusion_text", card.date_conclusion)}
      </div>

      <Dialog
        open={pending !== null}
        onOpenChange={(open) => !open && setPending(null)}
        title={t("pending_items_title")}
        description={t("pending_items_description")}
        closeLabel={t("close_text")}
      >
        {pending && <PendingLists pending={pending} />}
        <div className="mt-4 flex justify-end gap-2">
          <Button variant="secondary" onClick={() => setPending(null)}>
            {t("close_text")}
          </Button>
          <Button busy={finishing} onClick={() => void finishAll()} data-testid="finish-all-pending">
            {t("finish_all_pending")}
          </Button>
        </div>
      </Dialog>
    </aside>
  );
}

function PendingLists({ pending }: { pending: PendingItems }) {
  const { t } = useTranslation();
  const preview = pendingPreview(pending);
  const list = (title: string, entries: typeof preview.subtasks, more: number, testId: string) =>
    entries.length === 0 ? null : (
      <section className="mt-2">
        <h3 className="text-sm font-semibold">
          {title} ({entries.length + more})
        </h3>
        <ul className="mt-1 flex flex-col gap-1 text-sm" data-testid={testId}>
          {entries.map((entry) => (
            <li key={entry.id} style={{ paddingLeft: `${Math.max(0, (entry.depth ?? 1) - 1)}rem` }}>
              {entry.title || t("untitled_task")}
              {entry.assignees ? <span className="text-xs text-zinc-500"> · {entry.assignees}</span> : null}
            </li>
          ))}
        </ul>
        {more > 0 && <p className="text-xs text-zinc-500">{t("and_more", { count: more })}</p>}
      </section>
    );
  return (
    <>
      {list(t("subtasks_text"), preview.subtasks, preview.moreSubtasks, "pending-subtasks")}
      {list(t("checklists_text"), preview.checklist, preview.moreChecklist, "pending-checklist")}
    </>
  );
}
