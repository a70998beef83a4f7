/** Frame-wide services (theme, language, links, deep links, offline, updates); mounted once. */
export function FrameServices() {
  return null;
}
