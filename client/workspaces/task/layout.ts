/** How a task opens: a sheet from the side, a large modal or a full page. */
export type TaskLayout = "sidebar" | "modal" | "full";

export const TASK_LAYOUTS: readonly TaskLayout[] = ["modal", "sidebar", "full"];

/** Any other stored value reads as "sidebar". */
export const readLayout = (value: unknown): TaskLayout =>
  value === "modal" || value === "full" ? value : "sidebar";

/** The enterprise preference area of a path outside an environment. */
export type LayoutArea = "my_calendar_style" | "my_tasks_style" | "my_notes_style" | "chats_style";

export function layoutArea(pathname: string): LayoutArea {
  if (pathname.includes("/my-tasks/calendar")) return "my_calendar_style";
  if (pathname.includes("/notes")) return "my_notes_style";
  if (pathname.includes("/chat")) return "chats_style";
  return "my_tasks_style";
}

const isEnvironmentPath = (pathname: string) => /\/e\/[^/]+/.test(pathname);

/**
 * The layout on this path: a "/card" route is always the full page; on an environment route
 * the environment's own choice (the caller's preference first); elsewhere the enterprise
 * preference of the path's area.
 */
export function resolveLayout(input: {
  pathname: string;
  environment?: {
    card_painel_size?: unknown;
    user_permission?: { card_painel_size?: unknown } | null;
  } | null;
  enterprisePreferences?: Record<string, { card_painel_size?: unknown } | undefined> | null;
}): TaskLayout {
  if (/\/card\/?$/.test(input.pathname)) return "full";
  if (isEnvironmentPath(input.pathname) && input.environment)
    return readLayout(
      input.environment.user_permission?.card_painel_size ?? input.environment.card_painel_size,
    );
  return readLayout(input.enterprisePreferences?.[layoutArea(input.pathname)]?.card_painel_size);
}
