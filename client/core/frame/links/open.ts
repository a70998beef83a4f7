import { invokeHost } from "@/core/app/host";

/** Opens a web, mail or phone address with the system's handler (inside the shell). */
export async function openInSystem(url: string): Promise<void> {
  try {
    await invokeHost("plugin:opener|open", { path: url });
  } catch (error) {
    console.error("[links] the system could not open the address", error);
  }
}

/** Hands a native application URL to the shell first, then falls back to the system browser. */
export async function openExternal(url: string, native: string | null): Promise<void> {
  if (native) {
    try {
      if ((await invokeHost<boolean>("open_native_url", { url: native })) === true) return;
    } catch {
      // the shell could not start the application: the browser takes the link
    }
  }
  await openInSystem(url);
}
