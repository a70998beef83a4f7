import { Component, type ErrorInfo, type ReactNode } from "react";
import { useTranslation } from "react-i18next";
import { useLocation } from "react-router";
import { reportFailure } from "../api/report";

function Fallback() {
  const { t } = useTranslation();
  return (
    <div role="alert" className="mx-auto flex max-w-md flex-col items-center gap-2 p-10 text-center">
      <p className="font-semibold">{t("screen_error_title")}</p>
      <p className="text-sm text-zinc-600 dark:text-zinc-400">{t("screen_error_text")}</p>
      <a href="/" className="text-brand-600 hover:underline dark:text-brand-100">
        {t("go_to_home")}
      </a>
    </div>
  );
}

class Boundary extends Component<
  { children: ReactNode; resetKey: string },
  { failed: boolean; key: string }
> {
  override state = { failed: false, key: this.props.resetKey };
  static getDerivedStateFromError() {
    return { failed: true };
  }
  static getDerivedStateFromProps(props: { resetKey: string }, state: { failed: boolean; key: string }) {
    return props.resetKey === state.key ? null : { failed: false, key: props.resetKey };
  }
  override componentDidCatch(error: unknown, info: ErrorInfo) {
    reportFailure(error, {
      tags: { source: "screen" },
      context: { componentStack: info.componentStack },
      fingerprint: ["screen-crash", this.props.resetKey],
    });
  }
  override render() {
    return this.state.failed ? <Fallback /> : this.props.children;
  }
}

/** Keeps a crashing screen from taking the app down; a new route clears the error. */
export function ScreenBoundary({ children }: { children: ReactNode }) {
  const location = useLocation();
  return <Boundary resetKey={location.pathname}>{children}</Boundary>;
}
