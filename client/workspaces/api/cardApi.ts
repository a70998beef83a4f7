/**
 * The workspace REST operations as thin functions: plain values in, the response body out,
 * failures thrown as ServiceError. Every path segment that comes from data goes through
 * `apiPath` (encoded; uuids and ids checked).
 */
import type { RequestOptions } from "@/core/api/client";
import { withServiceErrors } from "@/core/api/errors";
import { mainApi } from "@/core/api/instances";
import { announceOwnEvents } from "./ownEvents";
import { apiPath, id, idOrUuid, uuid } from "./path";

type Body = Record<string, unknown>;
type Params = RequestOptions["params"];

const get = async <T = unknown>(path: string, params?: Params) =>
  (await mainApi.get<T>(path, { params })).data;
/** A write's answer, after its own events' numbers have been noted. */
const written = <T>(data: T): T => {
  announceOwnEvents(data);
  return data;
};
const post = async <T = unknown>(path: string, body?: unknown, options: RequestOptions = {}) =>
  written((await mainApi.post<T>(path, body, options)).data);
const put = async <T = unknown>(path: string, body?: unknown, params?: Params) =>
  written((await mainApi.put<T>(path, body, { params })).data);
const patch = async <T = unknown>(path: string, body?: unknown) =>
  written((await mainApi.patch<T>(path, body)).data);
const del = async <T = unknown>(path: string, params?: Params, data?: unknown) =>
  written((await mainApi.delete<T>(path, { params, data })).data);

const multipart = (fields: Record<string, string | Blob | null | undefined>) => {
  const form = new FormData();
  for (const [name, value] of Object.entries(fields))
    if (value !== null && value !== undefined) form.append(name, value);
  return form;
};

const rawCardApi = {
  // environments
  userEnvironments: (enterpriseId: number, search?: string) =>
    get("/environment/user", { enterprise_id: enterpriseId, search }),
  environmentByUuid: (environmentUuid: string) =>
    get(apiPath`/environment/${uuid(environmentUuid)}/uuid`, { _t: Date.now() }),
  createEnvironment: (body: Body) => post("/environment", body),
  updateEnvironment: (environmentId: number, body: Body) =>
    put(apiPath`/environment/${id(environmentId)}`, body),
  environmentColorEmoji: (body: { id: number; color: string | null; photo: string | null }) =>
    put("/environment/color/emoji", body),
  deleteEnvironment: (environmentId: number) => del(apiPath`/environment/${id(environmentId)}`),
  clearEnvironment: (environmentId: number, only?: string[]) =>
    del(apiPath`/environment/${id(environmentId)}/clear`, undefined, only ? { only } : undefined),
  toggleFavorite: (environmentId: number) => post(apiPath`/environment/${id(environmentId)}/favorite`),
  environmentsByPermission: (params: Params) => get("/environments/by-permission", params),
  environmentTags: (environmentId: number) => get(apiPath`/environment/${id(environmentId)}/tags`),
  environmentCardCreators: (environmentId: number) =>
    get(apiPath`/environment/${id(environmentId)}/card-creators`),
  enterpriseCardCreators: (enterpriseId: number) =>
    get(apiPath`/enterprise/${id(enterpriseId)}/card-creators`),
  fieldVisibility: (environmentId: number, field: string, viewOption: string) =>
    put(apiPath`/environment/${id(environmentId)}/field-visibility`, { field, view_option: viewOption }),
  columnVisibility: () => get("/environment/preferences/column-visibility"),
  saveColumnVisibility: (columnVisibility: Record<string, boolean>) =>
    patch("/environment/preferences/column-visibility", { column_visibility: columnVisibility }),
  savePanelSize: (size: string) => put("/environment/preferences", { card_painel_size: size }),
  defaultFilter: (environmentId: number) => get(apiPath`/environments/${id(environmentId)}/default-filter`),
  saveDefaultFilter: (environmentId: number, view: string, filter: unknown) =>
    put(apiPath`/environments/${id(environmentId)}/default-filter`, { filter }, { view }),
  deleteDefaultFilter: (environmentId: number, view: string) =>
    del(apiPath`/environments/${id(environmentId)}/default-filter`, { view }),
  sessionFilters: (environmentId: number) =>
    get(apiPath`/environments/${id(environmentId)}/my-session-filters`),
  saveSessionFilters: (environmentId: number, view: string, filters: unknown) =>
    put(apiPath`/environments/${id(environmentId)}/my-session-filters`, { filters }, { view }),
  // permissions and views
  updatePermission: (body: { permission: string; environment_id: number; only_member: boolean }) =>
    post("/environment/update-permission", body),
  seePermissions: (environmentId: number) =>
    get(apiPath`/permission-environment/see-permissions/${id(environmentId)}`),
  addMember: (body: { environment_id: number; user_id: number; permission: string }) =>
    post("/permission-environment", body),
  removeMember: (body: { user_id: number; environment_id: number }) =>
    post("/permission-environment/delete", body),
  removeOtherMembers: (environmentId: number) =>
    post("/permission-environment/delete-others", { environment_id: environmentId }),
  addUserView: (body: { all_view_id: number; user_id: number; environment_id: number }) =>
    post("/view-pipeline-user", body),
  userViews: (environmentId: number) => get(apiPath`/view-pipeline-user/${id(environmentId)}/environment`),
  removeUserView: (viewId: number) => del(apiPath`/view-pipeline-user/${id(viewId)}`),
  // pipelines
  pipelines: (environmentId: number) => get(apiPath`/pipeline/${id(environmentId)}`),
  allPipelines: (environmentId: number) => get(apiPath`/pipeline/get-all/${id(environmentId)}`),
  firstPipeline: (environmentId: number) => get(apiPath`/pipeline/first/${id(environmentId)}`),
  createPipeline: (body: {
    name: string;
    enterprise_id: number;
    environment_id: number;
    color: string | null;
    hide: 0 | 1;
    photo: string | null;
  }) => post("/pipeline", body),
  updatePipeline: (pipelineId: number, body: Body) => put(apiPath`/pipeline/${id(pipelineId)}`, body),
  deletePipeline: (pipelineId: number) => del(apiPath`/pipeline/${id(pipelineId)}`),
  orderPipeline: (
    pipelineId: number,
    body: { sort: number; enterprise_id: number; environment_id: number },
  ) => post(apiPath`/pipeline/order/${id(pipelineId)}`, body),
  hidePipeline: (pipelineId: number, hide: 0 | 1) => put(apiPath`/pipeline/hide/${id(pipelineId)}`, { hide }),
  pipelineColumnOrder: (pipelineId: number, columnOrder: unknown) =>
    put(apiPath`/pipeline/${id(pipelineId)}/column-order`, { column_order: columnOrder }),
  // board and card lists
  board: (environmentId: number, params: Params) =>
    get(apiPath`/environment/${id(environmentId)}/board`, params),
  pipelineCards: (pipelineId: number, params: Params) =>
    get(apiPath`/pipeline/cards/${id(pipelineId)}`, params),
  pipelineCardsLight: (pipelineId: number, params: { searchTerm?: string; page?: number }) =>
    get(apiPath`/pipeline/card-light/${id(pipelineId)}`, params),
  cardsPerDay: (params: Params) => get("/card/per-day", params),
  cardGraphic: (params: Params) => get("/card/graphic", params),
  globalCalendar: (params: Params) => get("/card/calendar/global", params),
  allCards: (enterpriseId: number, params: { search?: string; page?: number }) =>
    get(apiPath`/card/all-card/${id(enterpriseId)}`, params),
  cardCounters: (cardId: number) => get("/card/count-data", { card_id: id(cardId).value }),
  // cards
  createCard: (body: Body) => post("/card", body),
  createPrivateCard: (body: Body) => post("/card/create-private-card", body),
  updateCard: (cardId: number, body: Body) => put(apiPath`/card/${id(cardId)}`, body),
  deleteCard: (cardId: number, destroy: boolean) => del(apiPath`/card/${id(cardId)}`, { destroy }),
  card: (cardIdOrUuid: number | string) => get(apiPath`/card/${idOrUuid(cardIdOrUuid)}`),
  cardV2: (cardUuid: string) =>
    get(apiPath`/card/v2/${uuid(cardUuid)}`, {
      include: "history,comments",
      history_limit: 30,
      comments_limit: 20,
    }),
  cardHistory: (cardUuid: string) => get(apiPath`/card/${uuid(cardUuid)}/history`),
  cardWithRelation: (cardId: number) => get(apiPath`/card/get-with-relatition/${id(cardId)}`),
  saveAnnotation: (cardId: number, annotation: string | null) =>
    put("/card/annotation", { card_id: cardId, annotation }),
  saveContent: (cardId: number, content: unknown, mentions?: unknown) =>
    put("/card/content", { card_id: cardId, content, mentions }),
  finishCard: (body: { card_id: number; date_conclusion: string | null; progress: string | null }) =>
    put("/card/finish", body),
  finishAllPending: (cardId: number) => post(apiPath`card/${id(cardId)}/finish-all-pending`),
  pendingChildren: (cardId: number) => get(apiPath`card/${id(cardId)}/pending-children`),
  savePriority: (body: { card_id: number; priority: string; parent_card_id: number | null }) =>
    put("/card/priority", body),
  /** `after_card_id`/`before_card_id`: the neighbours the user saw; the server places the card between them. */
  moveCard: (body: {
    pipeline_id: number;
    to_position: number;
    card_pivots_id: number;
    after_card_id?: number | null;
    before_card_id?: number | null;
  }) => put<{ card?: unknown }>("/card/order", body),
  /** A template's (card_type "model") or a task's (card_type "card") recurrence. */
  saveRecurrence: (body: Body) => put<{ data?: unknown }>("/card/recurrent/config", body),
  /** Ends a task's recurrence. */
  disableRecurrence: (cardId: number) =>
    put<{ data?: unknown }>(apiPath`/card/${id(cardId)}/recurrent/disable`, { card_type: "card" }),
  addCardPivot: (body: Body) => post("/card/addcardpivot", body),
  deleteCardPivot: (pivotId: number) => del(apiPath`/card/deletepivot/${id(pivotId)}`),
  updatePivotPipeline: (pivotId: number, body: { pipeline_id: number; sort_card: number }) =>
    put(apiPath`/cardpivot/update-pipeline-id/${id(pivotId)}`, body),
  moveCardEnvironment: (body: MoveEnvironmentBody) => put("/card/move-environment", body),
  moveSubtaskEnvironment: (body: MoveEnvironmentBody) => put("/subtask/move-environment", body),
  moveUnderTask: (cardId: number, parentCardId: number) =>
    put(apiPath`/task/move-subtask/${id(cardId)}`, {
      pipeline_id: null,
      parent_card_id: id(parentCardId).value,
    }),
  bulkDelete: (body: Body) => post("/card/bulk-delete", body),
  bulkLabels: (body: Body) => post("/card/bulk-labels", body),
  bulkResponsables: (body: Body) => post("/card/bulk-responsables", body),
  bulkDueDate: (body: Body) => put("/card/bulk-due-date", body),
  bulkFinish: (body: Body) => put("/card/bulk-finish", body),
  bulkMoveEnvironment: (body: Body) => put("/card/bulk-move-environment", body),
  bulkMoveSubtask: (body: Body) => put("/card/bulk-move-subtask", body),
  bulkPriority: (body: Body) => put("/card/bulk-priority", body),
  // subtasks, checklists, comments, attachments
  subtasks: (cardId: number) => get(apiPath`/card/${id(cardId)}/subtask`),
  createSubtask: (cardId: number, title: string) => post(apiPath`/card/${id(cardId)}/subtask`, { title }),
  orderSubtask: (cardId: number, body: Body) => put(apiPath`/card/${id(cardId)}/subtask/order`, body),
  subtaskDates: (cardId: number, body: Body) => put(apiPath`/card/${id(cardId)}/subtask/update-dates`, body),
  subtaskAmount: (cardId: number) => get(apiPath`/card/subtaskamount/${id(cardId)}`),
  checklist: (cardId: number, params: Params) => get(apiPath`/card/${id(cardId)}/checklist`, params),
  checklistAmount: (cardId: number) => get(apiPath`/card/checklistamount/${id(cardId)}`),
  comments: (cardId: number, params: { cursor?: string; limit?: number }) =>
    get(apiPath`/cards/${id(cardId)}/comments`, params),
  createComment: (cardId: number, form: FormData) => post(apiPath`/cards/${id(cardId)}/comments`, form),
  updateComment: (commentId: number, form: FormData) =>
    post(`${apiPath`/comments/${id(commentId)}`}?_method=PUT`, form),
  deleteComment: (commentId: number) => del(apiPath`/comments/${id(commentId)}`),
  annexes: (cardUuid: string) => get(apiPath`/cards/${uuid(cardUuid)}/annexes`),
  uploadAnnex: (cardUuid: string, file: Blob, onProgress?: RequestOptions["onUploadProgress"]) =>
    post(apiPath`/cards/${uuid(cardUuid)}/annexes`, multipart({ file }), { onUploadProgress: onProgress }),
  deleteAnnex: (annexId: number) => del(apiPath`/annexes/${id(annexId)}`),
  reorderAnnexes: (cardUuid: string, annexes: unknown[]) =>
    put(apiPath`/cards/${uuid(cardUuid)}/annexes/reorder`, { annexes }),
  // inputs
  createInput: (body: Body) => post("/environment/input", body),
  updateInput: (inputId: number, body: Body) => put(apiPath`/environment/input/${id(inputId)}`, body),
  deleteInput: (inputId: number) => del(apiPath`/environment/input/${id(inputId)}`),
  inputs: (environmentId: number) => get<{ inputs?: unknown }>(apiPath`/inputs/${id(environmentId)}`),
  cardInputs: (cardId: number) => get(apiPath`/inputs/find-by-card-id/${id(cardId)}`),
  saveInputContent: (body: Body) => put("inputs/add-content", body),
  deleteInputContent: (contentId: number) => del(apiPath`/inputs/delete-content/${id(contentId)}`),
  uploadInputFile: (file: Blob) => post("/inputs/upload-file", multipart({ file })),
  registerInputFile: (body: Body) => post("/input/upload-data-file", body),
  deleteInputFile: (fileId: number) => del(apiPath`/inputs/delete-data-file/${id(fileId)}`),
  hideInput: (inputId: number, body: { hide: 0 | 1; view_option: string }) =>
    post(apiPath`/inputs/hidden-input/${id(inputId)}`, body),
  subtaskInputs: (environmentId: number) => get("/show-input-task", { environment_id: environmentId }),
  showSubtaskInput: (body: { environment_id: number; input_card_id: number }) =>
    post("/show-input-task", body),
  hideSubtaskInput: (params: { input_card_id: number; environment_id: number }) =>
    del("/show-input-task/delete", params),
  hideEmptyInputs: (environmentId: number) => get("/hiddeninputnull", { environment_id: environmentId }),
  setHideEmptyInputs: (environmentId: number) => post("/hiddeninputnull", { environment_id: environmentId }),
  unsetHideEmptyInputs: (settingId: number) => del(apiPath`/hiddeninputnull/${id(settingId)}`),
  relationCards: (params: { environment_id: number; searchTerm?: string; page?: number }) =>
    get("/relation-input/cards", { page: 1, ...params }),
  storeAnnotationFile: (file: Blob, owner: { card_id?: string; note_id?: string; annotation_id?: string }) =>
    post("/annotation/store-file", multipart({ file, ...owner })),
  createOption: (body: { content: string; input_card_id: number; color: string }) =>
    post("/option-select", body),
  updateOption: (optionId: number, body: { content: string; color: string }) =>
    put(apiPath`/option-select/${id(optionId)}`, body),
  deleteOption: (optionId: number) => del(apiPath`/option-select/${id(optionId)}`),
  // labels and assignees
  labels: (environmentId: number) => get(apiPath`/labels-card/${id(environmentId)}`),
  createLabel: (body: { name: string; color: string; environment_id: number; sort: number }) =>
    post("/label-card", body),
  updateLabel: (labelId: number, body: { name: string; color: string; environment_id: number }) =>
    put(apiPath`/label-card/${id(labelId)}`, body),
  deleteLabel: (labelId: number) => del(apiPath`/label-card/${id(labelId)}`),
  applyLabel: (body: { label_card_id: number; card_id: number; active: boolean }) =>
    post("/label-card-active", body),
  removeAppliedLabel: (activeId: number) => del(apiPath`/label-card-active/${id(activeId)}`),
  addAssignee: (body: { user_id: number; card_id: number; enterprise_id: number; role?: string }) =>
    post("/responsablecard", body),
  setAssigneeRole: (cardId: number, userId: number, role: string) =>
    patch(apiPath`/responsablecard/${id(cardId)}/user/${id(userId)}`, { role }),
  removeAssignee: (cardId: number, userId: number) =>
    del(apiPath`/responsablecard/${id(cardId)}/user/${id(userId)}`),
  moveAssignments: (userId: number, toUsers: number[]) =>
    post(apiPath`/responsablecard/moveResponsability/${id(userId)}`, { to_users: toUsers }),

  // task templates
  cardModels: (environmentId: number) => get("/card-models", { environment_id: environmentId }),
  saveCardModel: (body: { card_id: number; environment_id: number; name: string }) =>
    post("/card-models", body),
  applyCardModel: (modelId: number, body: { environment_id: number; pipeline_id?: number }) =>
    post(apiPath`/card-models/${id(modelId)}/apply`, body),
  toggleDefaultCardModel: (modelId: number) => put(apiPath`/card-models/${id(modelId)}/default`),
  clearDefaultCardModel: (environmentId: number) =>
    post("/card-models/clear-default", { environment_id: environmentId }),
  cardModelEditCard: (modelId: number) => get(apiPath`/card-models/${id(modelId)}/edit-card`),
  deleteCardModel: (modelId: number) => del(apiPath`/card-models/${id(modelId)}`),
};

export interface MoveEnvironmentBody {
  card_id: number;
  pipeline_id: number;
  destination_environment_id: number;
  /** The board the move starts from, for a card placed in several environments. */
  origin_environment_id?: number;
  options: { copy_data: boolean; copy_files: boolean };
}

export const cardApi = withServiceErrors(rawCardApi);
export const unwrappedCardApi = rawCardApi;
