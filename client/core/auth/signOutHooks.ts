/**
 * Work other modules must do when a session ends (the push connection leaves its
 * channels and reconnects, so that no event of the old user reaches the next one).
 */
const hooks = new Set<() => void | Promise<void>>();

export function onSignOut(hook: () => void | Promise<void>): () => void {
  hooks.add(hook);
  return () => {
    hooks.delete(hook);
  };
}

export async function runSignOutHooks(): Promise<void> {
  await Promise.all(
    [...hooks].map(async (hook) => {
      try {
        await hook();
      } catch {
        // one failing hook must not keep the others from running
      }
    }),
  );
}
