/**
 * The stack of tasks opened one inside another, and previous/next among the tasks the
 * current view shows. Pure functions: the provider keeps the state, these decide it.
 */

/** Opens a task: pushed unless it is already on top; when it is deeper, the stack is cut back to it. */
export function pushTask(stack: readonly string[], uuid: string): string[] {
  if (stack[stack.length - 1] === uuid) return [...stack];
  const at = stack.indexOf(uuid);
  return at >= 0 ? stack.slice(0, at + 1) : [...stack, uuid];
}

/** The stack after the URL's `task_id` changed: a task that is not on top becomes the only one. */
export function stackForUrl(stack: readonly string[], uuid: string | null): string[] {
  if (uuid === null) return [];
  return stack[stack.length - 1] === uuid ? [...stack] : [uuid];
}

/** Back to the previous task of the stack (empty when only one was open). */
export const popTask = (stack: readonly string[]): string[] => stack.slice(0, -1);

/** Swaps an optimistic uuid for the real one, when the optimistic task is the one shown. */
export function replaceTaskUuid(stack: readonly string[], from: string, to: string): string[] {
  if (stack[stack.length - 1] !== from) return [...stack];
  return stack.map((uuid) => (uuid === from ? to : uuid));
}

/** The neighbour `step` places away in the view's list, or null at either end or when not listed. */
export function adjacentTask(
  siblings: readonly string[],
  current: string | null,
  step: number,
): string | null {
  if (current === null) return null;
  const at = siblings.indexOf(current);
  if (at < 0) return null;
  return siblings[at + step] ?? null;
}

export const sameList = (a: readonly string[], b: readonly string[]) =>
  a.length === b.length && a.every((value, index) => value === b[index]);

/** Whether keys typed here belong to a field (inputs, text areas, selects, editable content). */
export function isTypingTarget(target: EventTarget | null): boolean {
  if (!(target instanceof HTMLElement)) return false;
  const tag = target.tagName;
  if (tag === "INPUT" || tag === "TEXTAREA" || tag === "SELECT") return true;
  return target.isContentEditable || target.closest("[contenteditable='true']") !== null;
}

/** The sibling step of an arrow key (Up −1, Down +1), or null for anything else. */
export function arrowStep(event: {
  key: string;
  altKey: boolean;
  ctrlKey: boolean;
  metaKey: boolean;
  shiftKey: boolean;
  target: EventTarget | null;
}): -1 | 1 | null {
  if (event.altKey || event.ctrlKey || event.metaKey || event.shiftKey) return null;
  if (isTypingTarget(event.target)) return null;
  if (event.key === "ArrowUp") return -1;
  if (event.key === "ArrowDown") return 1;
  return null;
}
