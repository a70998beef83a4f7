/**
 * Arrow-key movement through a tree of `role="treeitem"` elements (the ones drawn, so the
 * contents of closed folders are skipped): up and down, Home and End, right opens a
 * folder or enters it, left closes it or goes to its parent, Enter activates the row.
 */
import type { KeyboardEvent } from "react";

export interface TreeKeyHandlers {
  /** Opens or closes the folder of an item (by its `data-tree-key`). */
  setOpen: (key: string, open: boolean) => void;
  /** Activates the item (opens the environment or the folder page). */
  activate: (key: string) => void;
}

const items = (tree: HTMLElement) => [...tree.querySelectorAll<HTMLElement>('[role="treeitem"]')];

function focusItem(item: HTMLElement | undefined | null) {
  item?.focus();
}

export function handleTreeKey(event: KeyboardEvent<HTMLElement>, handlers: TreeKeyHandlers): void {
  const tree = event.currentTarget;
  const target = event.target as HTMLElement;
  if (target.getAttribute("role") !== "treeitem") return;
  const list = items(tree);
  const index = list.indexOf(target);
  const key = target.dataset.treeKey ?? "";
  const expanded = target.getAttribute("aria-expanded");
  switch (event.key) {
    case "ArrowDown":
      focusItem(list[index + 1]);
      break;
    case "ArrowUp":
      focusItem(list[index - 1]);
      break;
    case "Home":
      focusItem(list[0]);
      break;
    case "End":
      focusItem(list[list.length - 1]);
      break;
    case "ArrowRight":
      if (expanded === "false") handlers.setOpen(key, true);
      else if (expanded === "true") focusItem(target.querySelector<HTMLElement>('[role="treeitem"]'));
      else return;
      break;
    case "ArrowLeft":
      if (expanded === "true") handlers.setOpen(key, false);
      else focusItem(target.parentElement?.closest<HTMLElement>('[role="treeitem"]'));
      break;
    case "Enter":
      handlers.activate(key);
      break;
    default:
      return;
  }
  event.preventDefault();
  event.stopPropagation();
}
